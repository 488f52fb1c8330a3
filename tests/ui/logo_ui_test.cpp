/*
 * Tests the embedded logo: decoding its PNG bytes to a 256 by 256 RGBA image, the PNG header
 * fields it is expected to carry, rejection of damaged input, and texture upload through a
 * settable uploader. The texture tests create a HeadlessGui first. Their expectations are one
 * successful upload per context, a retry after a failed upload, and nothing carried over into a
 * new context.
 */
#include "ui/logo.hpp"

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"

namespace tovik {
namespace {

TEST(LogoImage, DecodesTo256By256RgbaWithTransparentCorners) {
    const auto image = ui::load_logo_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->height, 256);
    ASSERT_EQ(image->pixels.size(), 256u * 256u * 4u);
    // Offset of a pixel's alpha byte in row-major RGBA order; for (128, 128) it is (128 * 256 +
    // 128) * 4 + 3 = 131587.
    auto alpha = [&](int x, int y) { return image->pixels[(static_cast<size_t>(y) * 256 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(255, 255), 0);
    EXPECT_EQ(alpha(128, 128), 255);
}

TEST(LogoImage, ThePngIsEightBitRgbaNotInterlaced) {
    const unsigned char* png = ui::kLogoPng;
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk (4 of length, 4 of type, 13 of
    // data, 4 of CRC), so the reads below stay within it.
    ASSERT_GT(ui::kLogoPngSize, 33u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 12, 4), "IHDR");
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // colour type RGBA
    EXPECT_EQ(png[28], 0);  // no interlacing
}

TEST(LogoImage, ADamagedPngDecodesToNothing) {
    // Starts like a PNG signature and then breaks off.
    const unsigned char junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(ui::decode_png_rgba(junk, sizeof junk).has_value());
}

TEST(LogoTexture, UploadedOncePerContextAndRetriedAfterAFailure) {
    test::HeadlessGui gui;
    EXPECT_FALSE(ui::load_logo_texture().has_value());  // no renderer yet

    int uploads = 0;
    bool fail = true;
    ui::set_texture_uploader([&](const ui::RgbaImage& image, const char* name) -> std::optional<ImTextureID> {
        ++uploads;
        EXPECT_STREQ(name, "tovik-logo");
        EXPECT_EQ(image.pixels.size(), 256u * 256u * 4u);
        if (fail) return std::nullopt;
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(42));
    });
    EXPECT_FALSE(ui::load_logo_texture().has_value());
    fail = false;
    const auto first = ui::load_logo_texture();
    const auto second = ui::load_logo_texture();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->id, second->id);
    EXPECT_EQ(first->width, 256.0f);
    // Two uploads: the failed one and the first success; the second load reuses the texture from
    // the first.
    EXPECT_EQ(uploads, 2);
}

TEST(LogoTexture, ANewContextStartsWithoutTheOldTexture) {
    {
        test::HeadlessGui gui;
        ui::set_texture_uploader([](const ui::RgbaImage&, const char*) -> std::optional<ImTextureID> {
            return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7));
        });
        ASSERT_TRUE(ui::load_logo_texture().has_value());
    }
    test::HeadlessGui fresh;
    EXPECT_FALSE(ui::load_logo_texture().has_value());
}

}  // namespace
}  // namespace tovik
