#pragma once
// UTF-8 <-> UTF-16 for the Win32 layer. Everything above the platform layer
// speaks UTF-8; every W function speaks UTF-16. Invalid sequences on either
// side become U+FFFD rather than failing the call.

#include <string>
#include <string_view>

namespace tovik::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace tovik::platform::win32
