#pragma once
// Fixed facts about the product shown by the window.

namespace tovik {

inline constexpr char kProductName[] = "tovik";
inline constexpr char kVersionText[] = "版本 0.1.83";
inline constexpr char kProductTagline[] = "原生图形化 Git 工作台";
inline constexpr char kDeveloperName[] = "dravel";
// The developer's website. A reserved example address until the real one is
// known; the About page shows and opens exactly this text.
inline constexpr char kDeveloperWebsite[] = "http://dravel.example/";

}  // namespace tovik
