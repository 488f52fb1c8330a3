#pragma once
// The embedded logo: the window icon, and a texture for the title bar and
// the About page.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <imgui.h>

namespace tovik::ui {

extern const unsigned char kLogoPng[];
extern const size_t kLogoPngSize;

struct RgbaImage {
    std::vector<uint8_t> pixels;  // 4 bytes per pixel, rows from the top, not premultiplied
    int width = 0;
    int height = 0;
};

// Decodes the embedded PNG to 8-bit RGBA; none when decoding fails.
std::optional<RgbaImage> load_logo_image();
// Decodes any PNG held in memory (the logo's decoder, open for tests).
std::optional<RgbaImage> decode_png_rgba(const unsigned char* data, size_t size);

// Makes a GPU texture of an image for the current context; none on failure.
// The window's renderer installs one; without it no texture exists.
using TextureUploader = std::function<std::optional<ImTextureID>(const RgbaImage&, const char* name)>;
void set_texture_uploader(TextureUploader uploader);

struct LogoTexture {
    ImTextureID id = nullptr;
    float width = 0.0f;   // pixels of the image
    float height = 0.0f;
};

// The logo texture of the current context: decoded and uploaded on the
// first call, the same handle afterwards. None while decoding or uploading
// fails (the next call tries again).
std::optional<LogoTexture> load_logo_texture();

}  // namespace tovik::ui
