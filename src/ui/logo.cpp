/*
 * Decodes the embedded PNG with stb_image and turns it into a texture through an uploader kept in
 * the ImGui context. The uploader must be set before a texture can exist, and a successful handle
 * is cached in the same context, so later calls return it without decoding again.
 */
#include "ui/logo.hpp"

#include <climits>

#include <stb_image.h>

#include <imgui_internal.h>

#include "ui/context_memory.hpp"

namespace tovik::ui {

std::optional<RgbaImage> decode_png_rgba(const unsigned char* data, size_t size) {
    // stb_image takes an int length, so larger buffers are refused rather than cast down.
    if (size > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last argument forces four channels whatever the file holds; channels only receives the
    // file's own count.
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return std::nullopt;
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return image;
}

std::optional<RgbaImage> load_logo_image() { return decode_png_rgba(kLogoPng, kLogoPngSize); }

namespace {

ImGuiID uploader_id() { return ImHashStr("tovik-texture-uploader"); }
ImGuiID logo_id() { return ImHashStr("tovik-logo"); }

}  // namespace

void set_texture_uploader(TextureUploader uploader) {
    context_value<TextureUploader>(uploader_id()) = std::move(uploader);
}

std::optional<LogoTexture> load_logo_texture() {
    auto& cached = context_value<std::optional<LogoTexture>>(logo_id());
    // A failure anywhere below leaves this slot empty, so the next call tries again.
    if (cached) return cached;
    const auto& upload = context_value<TextureUploader>(uploader_id());
    if (!upload) return std::nullopt;
    std::optional<RgbaImage> image = load_logo_image();
    if (!image || image->pixels.size() != static_cast<size_t>(image->width) * image->height * 4) {
        return std::nullopt;
    }
    const std::optional<ImTextureID> texture = upload(*image, "tovik-logo");
    if (!texture) return std::nullopt;
    cached = LogoTexture{*texture, static_cast<float>(image->width), static_cast<float>(image->height)};
    return cached;
}

}  // namespace tovik::ui
