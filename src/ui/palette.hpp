/*
 * Each colour is packed into a 32-bit value once, at compile time, by `rgb`. The button-state
 * functions at the end give the same kind of colour as four floats from 0 to 1.
 */
#pragma once
// Every colour the window paints, in one place, so the light theme stays
// consistent across panels. Colours are 8-bit sRGB with alpha.

#include <imgui.h>

namespace tovik::ui {

// Puts red in the lowest byte and alpha in the highest, with alpha defaulting to 255 (opaque). For
// example, rgb(38, 111, 202) gives 0xFFCA6F26. This is the byte order that ImGui's packed colours
// use by default.
inline constexpr ImU32 rgb(int r, int g, int b, int a = 255) {
    return static_cast<ImU32>((a << 24) | (b << 16) | (g << 8) | r);
}

// Painted widgets and panels.
inline constexpr ImU32 kCenteredTextColour = rgb(40, 49, 61);
// The same values as kHistoryHeaderBand and kHistoryHeaderLine, so panel headers and the history
// table header match.
inline constexpr ImU32 kPanelBandColour = rgb(234, 238, 243);
inline constexpr ImU32 kPanelBorderColour = rgb(151, 162, 176);
inline constexpr ImU32 kPanelTitleColour = rgb(35, 44, 56);
inline constexpr ImU32 kPanelBackground = rgb(255, 255, 255);
inline constexpr ImU32 kSplitActiveColour = rgb(177, 201, 229);
inline constexpr ImU32 kIconGlyphColour = rgb(255, 255, 255);

// Modal dialogs.
inline constexpr ImU32 kBackdropColour = rgb(0, 0, 0, 100);

// Toolbar.
inline constexpr ImU32 kAccent = rgb(38, 111, 202);
inline constexpr ImU32 kIconDisabled = rgb(167, 176, 188);
inline constexpr ImU32 kLabelDisabled = rgb(148, 155, 165);
inline constexpr ImU32 kBadgeDisabled = rgb(148, 160, 178);
inline constexpr ImU32 kHoverFill = rgb(232, 240, 251);
inline constexpr ImU32 kPressedFill = rgb(216, 230, 248);
inline constexpr ImU32 kSeparatorLine = rgb(207, 215, 224);
inline constexpr ImU32 kSyncLabelNormal = rgb(102, 117, 134);
inline constexpr ImU32 kSyncLabelAttention = rgb(177, 78, 22);

// Working-tree panel.
inline constexpr ImU32 kGroupBand = rgb(241, 244, 248);
inline constexpr ImU32 kGroupBorder = rgb(174, 184, 196);
inline constexpr ImU32 kActiveRow = rgb(222, 236, 252);
inline constexpr ImU32 kHoveredPath = rgb(241, 244, 248);
inline constexpr ImU32 kEmptyGroupText = rgb(136, 145, 158);
inline constexpr ImU32 kDiffPlaceholderColour = rgb(143, 152, 165);
// Equal to kCommitButtonFill; the hover and pressed shades below are built around this blue.
inline constexpr ImU32 kCommitBarFill = rgb(35, 112, 197);
inline constexpr ImU32 kWhite = rgb(255, 255, 255);

// Commit box.
inline constexpr ImU32 kCommitButtonFill = rgb(35, 112, 197);
inline constexpr ImU32 kNoIdentityColour = rgb(178, 100, 29);

// Discard dialog.
inline constexpr ImU32 kDangerColour = rgb(176, 58, 46);

// Branch lists and branch windows.
inline constexpr ImU32 kBranchMarker = rgb(147, 155, 164);
inline constexpr ImU32 kBranchMarkerSelected = rgb(41, 82, 128);
inline constexpr ImU32 kBranchDeleteColour = rgb(176, 49, 41);
inline constexpr ImU32 kBranchWarningColour = rgb(153, 86, 21);
inline constexpr ImU32 kBranchChangedColour = rgb(255, 0, 0);
// Folder deletion dialog.
inline constexpr ImU32 kDeleteRed = rgb(176, 49, 41);
inline constexpr ImU32 kDeleteGreen = rgb(35, 122, 73);
// Synchronisation windows.
inline constexpr ImU32 kSyncWarningRed = rgb(175, 65, 35);

// About page.
inline constexpr ImU32 kFrameBorder = rgb(210, 218, 229);
// Equal to kAccent, so the product name uses the toolbar's accent blue.
inline constexpr ImU32 kProductColour = rgb(38, 111, 202);
inline constexpr ImU32 kLinkColour = rgb(0, 92, 200);

// Recent list.
inline constexpr ImU32 kStrongText = rgb(24, 30, 38);

// Title bar.
inline constexpr ImU32 kTitleBarFocused = rgb(24, 83, 156);
inline constexpr ImU32 kTitleBarUnfocused = rgb(75, 104, 143);
inline constexpr ImU32 kTitleCloseHover = rgb(199, 49, 59);
// These are translucent white over the title bar colour. An alpha of 62 lets about 24% of the
// white through, and 32 lets about 13%, so a held button looks brighter than a hovered one.
inline constexpr ImU32 kTitleButtonHeld = rgb(255, 255, 255, 62);
inline constexpr ImU32 kTitleButtonHover = rgb(255, 255, 255, 32);
inline constexpr ImU32 kTitleSeparator = rgb(148, 148, 148, 76);
inline constexpr ImU32 kTitleRepoText = rgb(225, 237, 255);

// History table.
inline constexpr ImU32 kHistoryHeaderBand = rgb(234, 238, 243);
inline constexpr ImU32 kHistoryText = rgb(35, 44, 56);
inline constexpr ImU32 kHistoryHeaderLine = rgb(151, 162, 176);
inline constexpr ImU32 kHistoryAccent = rgb(43, 119, 203);  // focused row, resize highlight
inline constexpr ImU32 kHistorySelectedRow = rgb(213, 231, 250);
inline constexpr ImU32 kHistoryHoveredRow = rgb(225, 237, 250);
inline constexpr ImU32 kHistoryEvenRow = rgb(247, 249, 252);
// An alpha of 70 (about 27%) lets the row fills show through the separator line.
inline constexpr ImU32 kHistoryRowSeparator = rgb(145, 156, 170, 70);
inline constexpr ImU32 kNotPulledFill = rgb(255, 231, 187);
inline constexpr ImU32 kNotPulledText = rgb(155, 77, 9);
inline constexpr ImU32 kNotPushedFill = rgb(255, 219, 222);
inline constexpr ImU32 kNotPushedText = rgb(159, 37, 45);
inline constexpr ImU32 kBranchLabelFill = rgb(210, 230, 249);
inline constexpr ImU32 kBranchLabelText = rgb(32, 82, 141);
inline constexpr ImU32 kNodeRing = rgb(234, 238, 243);
// Five lane colours, with the first equal to kHistoryAccent. Any index into this array must stay
// in 0..4.
inline constexpr ImU32 kLanePalette[5] = {rgb(43, 119, 203), rgb(224, 112, 62), rgb(45, 147, 92), rgb(143, 86, 181),
                                          rgb(202, 64, 100)};

// File-state icons.
inline constexpr ImU32 kIconAdded = rgb(43, 158, 104);
// Each file-change kind has its own hue, and the glyph on top of it is painted in
// kIconGlyphColour.
inline constexpr ImU32 kIconDeleted = rgb(218, 76, 67);
inline constexpr ImU32 kIconMoved = rgb(131, 100, 177);
inline constexpr ImU32 kIconCopied = rgb(58, 129, 190);
inline constexpr ImU32 kIconConflicted = rgb(193, 112, 36);
inline constexpr ImU32 kIconModified = rgb(237, 159, 26);

// Button states of the blue commit buttons and the red danger button.
inline ImVec4 commit_button_hovered() { return ImVec4(0.19f, 0.49f, 0.84f, 1.0f); }
// These are float versions of the blue, so that 0.19, 0.49, 0.84 × 255 ≈ (48, 125, 214), lighter
// than the fill (35, 112, 197). The active colour ≈ (28, 92, 166) is darker, so a pressed button
// looks darker than a hovered one.
inline ImVec4 commit_button_active() { return ImVec4(0.11f, 0.36f, 0.65f, 1.0f); }
// The same pattern applied to kDangerColour (176, 58, 46). Hovered ≈ (194, 69, 56) is lighter, and
// active ≈ (148, 48, 38) is darker.
inline ImVec4 danger_button_hovered() { return ImVec4(0.76f, 0.27f, 0.22f, 1.0f); }
inline ImVec4 danger_button_active() { return ImVec4(0.58f, 0.19f, 0.15f, 1.0f); }
inline ImVec4 button_text_white() { return ImVec4(1.0f, 1.0f, 1.0f, 1.0f); }

}  // namespace tovik::ui
