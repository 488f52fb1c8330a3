/*
 * Declares the actions that activate an identity and start its remote check.
 */
#pragma once

#include "app/app.hpp"
#include "identity/identity_activation.hpp"
#include "identity/identity_types.hpp"

namespace tovik {


void activate_identity(App& app, size_t index);
void start_identity_remote_check(App& app);


}  // namespace tovik
