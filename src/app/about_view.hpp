#pragma once
// The content of the "关于" tab: logo, product name, version, a one-line
// description, the developer and a link to the developer's website.

#include <functional>
#include <string>

namespace tovik::ui {

// The central panel's hosting of the tab: 16 points of space above, 18 to
// the left, then the framed page.
void show_about_tab();

// The heading "关于 tovik" and the framed page, at most 620 points wide.
void about_frame();
// The page body inside the frame.
void about_page();
// The two rows of the developer grid.
void about_links();

// Opens a web address; the default hands it to the desktop's launcher as
// one argument. Tests replace it to see what a click asks for.
using AddressOpener = std::function<void(const std::string& address)>;
void set_address_opener(AddressOpener opener);

}  // namespace tovik::ui
