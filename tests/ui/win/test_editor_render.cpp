// What the editor frame draws, rendered off-screen with editorRenderTo into
// WIC bitmaps at every zoom and DPI scale; the PNGs stay as artifacts.

#include "editor_render_support.h"

#include "ui/editor_layout.h"
#include "ui/editor_theme.h"
#include "ui/win/editor_painters.h"
#include "ui/win/embedded_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tarvinole::ui {
namespace {

using test::EditorCanvas;
using test::RegionStats;
using test::Rgba;
using test::TestEditor;

constexpr Rgba kMagenta{1.0f, 0.0f, 1.0f, 1.0f};

// The background picture as the file holds it, for comparing what landed where.
class SourceBackground {
public:
    SourceBackground() {
        const EmbeddedPicture png = backgroundPicture();
        ComPtr<IWICImagingFactory> wic;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> converter;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(IWICImagingFactory), reinterpret_cast<void**>(wic.put()))) ||
            FAILED(wic->CreateStream(stream.put())) ||
            FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.bytes), static_cast<DWORD>(png.size))) ||
            FAILED(wic->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.put())) ||
            FAILED(decoder->GetFrame(0, frame.put())) || FAILED(wic->CreateFormatConverter(converter.put())) ||
            FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0.0, WICBitmapPaletteTypeMedianCut)))
            return;
        UINT w = 0, h = 0;
        converter->GetSize(&w, &h);
        width_ = static_cast<int32_t>(w);
        height_ = static_cast<int32_t>(h);
        pixels_.resize(static_cast<size_t>(w) * h * 4);
        converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels_.size()), pixels_.data());
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Mean colour of a design rectangle (the picture spans the design space).
    Rgba mean(const UiRect& rect) const {
        const float sx = width_ / kDesignWidth, sy = height_ / kDesignHeight;
        double r = 0, g = 0, b = 0;
        int32_t n = 0;
        for (int32_t y = int32_t(std::ceil(rect.y * sy)); y < int32_t(rect.bottom() * sy); ++y) {
            for (int32_t x = int32_t(std::ceil(rect.x * sx)); x < int32_t(rect.right() * sx); ++x) {
                const uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
                b += p[0] / 255.0;
                g += p[1] / 255.0;
                r += p[2] / 255.0;
                ++n;
            }
        }
        n = std::max(n, 1);
        return Rgba{float(r / n), float(g / n), float(b / n), 1.0f};
    }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> pixels_;
};

// Chassis spots no painter draws on: beside the tank panel, between the knob
// rows, under the title.
const UiRect kBareChassis[] = {
    rectFromCorners(3, 110, 15, 390),
    rectFromCorners(1065, 110, 1077, 390),
    rectFromCorners(330, 549, 530, 570),
    rectFromCorners(60, 27, 190, 42),
};

// The middle of the knob cap picture (premultiplied, opaque there).
Rgba knobCapCentre() {
    const EmbeddedPicture knob = knobPicture();
    double r = 0, g = 0, b = 0;
    int32_t n = 0;
    for (int32_t y = 58; y < 70; ++y) {
        for (int32_t x = 58; x < 70; ++x) {
            const uint8_t* p = knob.bytes + (size_t(y) * 128 + size_t(x)) * 4;
            r += p[0] / 255.0;
            g += p[1] / 255.0;
            b += p[2] / 255.0;
            ++n;
        }
    }
    return Rgba{float(r / n), float(g / n), float(b / n), 1};
}

void expectNear(const Rgba& actual, const Rgba& expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

std::string sizeName(float zoom, float dpi) {
    char name[64];
    std::snprintf(name, sizeof(name), "editor_zoom%03d_dpi%03d", int(std::lround(zoom * 100)),
                  int(std::lround(dpi * 100)));
    return name;
}

TEST(EditorRenderTest, FrameCoversTheCanvasWithTheChassisWhereTheLayoutPutsIt) {
    const SourceBackground source;
    ASSERT_EQ(source.width(), 1620);
    ASSERT_EQ(source.height(), 1080);
    struct Case {
        float zoom, dpi;
    };
    const Case cases[] = {{0.75f, 1.0f}, {1.0f, 1.0f}, {1.25f, 1.0f}, {1.5f, 1.0f}, {2.0f, 1.0f},
                          {0.75f, 1.5f}, {1.0f, 1.5f}, {1.5f, 1.5f}, {2.0f, 1.5f}};
    for (const Case& c : cases) {
        const std::string name = sizeName(c.zoom, c.dpi);
        SCOPED_TRACE(name);
        TestEditor t(c.zoom, c.dpi);
        int32_t w = 0, h = 0;
        editorGetSize(t.handle, w, h);
        EXPECT_EQ(w, std::lround(1080 * c.zoom * c.dpi));
        EXPECT_EQ(h, std::lround(720 * c.zoom * c.dpi));
        EditorCanvas canvas(w, h);
        ASSERT_TRUE(canvas.valid());
        ASSERT_TRUE(canvas.render(t.handle));
        EXPECT_FALSE(canvas.savePng(name).empty());

        // Every pixel is painted: none of the magenta the canvas was cleared to shows.
        EXPECT_EQ(canvas.countNear(UiRect{0, 0, kDesignWidth, kDesignHeight}, kMagenta, 0.1f), 0);
        for (const UiRect& spot : kBareChassis) {
            const RegionStats rendered = canvas.region(spot);
            expectNear(rendered.mean, source.mean(spot), 0.03f,
                       "chassis at " + std::to_string(int(spot.x)) + "," + std::to_string(int(spot.y)));
        }
        // The title reads in white, inside its rectangle and not below it.
        EXPECT_GT(canvas.countNear(kTitleRect, Rgba{1, 1, 1, 1}, 0.15f), int32_t(60 * c.zoom * c.dpi * c.zoom * c.dpi));
        EXPECT_EQ(canvas.countNear(rectFromCorners(60, 27, 190, 42), Rgba{1, 1, 1, 1}, 0.15f), 0);
        // Each knob cap is centred on its knob: brushed grey metal as the picture has it.
        const Rgba cap = knobCapCentre();
        for (const KnobLayout& knob : kKnobLayout) {
            const UiPoint centre = knobCenter(knob);
            const Rgba rendered = canvas.region(UiRect{centre.x - 3, centre.y - 3, 6, 6}).mean;
            expectNear(rendered, cap, 0.08f, std::string("cap of ") + knob.label);
            // Its value reads in light text inside the value box.
            EXPECT_GT(canvas.countNear(knob.valueRect, Rgba{0.94f, 0.96f, 1, 1}, 0.3f), int32_t(6 * c.zoom * c.dpi))
                << knob.label;
        }
        // The ready text stands in the status line.
        EXPECT_GT(canvas.countNear(kStatusLineRect, Rgba{kStatusTextColor.r, kStatusTextColor.g, kStatusTextColor.b, 1},
                                   0.1f),
                  int32_t(200 * c.zoom * c.dpi));
        // The logo's glowing tube sits in its socket.
        const Rgba logoCentre = canvas.region(rectFromCorners(33, 22, 37, 27)).mean;
        EXPECT_GT(logoCentre.r, 0.8f);
        EXPECT_GT(logoCentre.r, logoCentre.b + 0.25f);
    }
}

TEST(EditorRenderTest, AnOffsetPlacesTheEditorBelowWhatIsAboveIt) {
    // As the standalone's self-test draws it under its top bar.
    TestEditor t;
    EditorCanvas canvas(1080, 820);
    ASSERT_TRUE(canvas.drawWith([&](ID2D1RenderTarget* target) { editorRenderTo(t.handle, target, 0, 100, 1080, 720); },
                                D2D1::ColorF(1.0f, 0.0f, 1.0f, 1.0f)));
    canvas.savePng("editor_offset_100");
    EXPECT_EQ(canvas.countNearPixels(0, 0, 1080, 100, kMagenta, 0.02f), 1080 * 100);
    EXPECT_EQ(canvas.countNearPixels(0, 100, 1080, 820, kMagenta, 0.1f), 0);
    const Rgba logo = canvas.regionPixels(33, 122, 37, 127).mean;
    EXPECT_GT(logo.r, 0.8f);
    EXPECT_GT(logo.r, logo.b + 0.25f);
}

TEST(EditorRenderTest, AnEmptyHandleOrTargetLeavesTheCanvasUntouched) {
    EditorCanvas canvas(216, 144);
    ASSERT_TRUE(canvas.valid());
    EditorHandle empty;
    ASSERT_TRUE(canvas.render(&empty));
    EXPECT_EQ(canvas.countNear(UiRect{0, 0, kDesignWidth, kDesignHeight}, kMagenta, 0.02f), 216 * 144);
    TestEditor t;
    editorRenderTo(t.handle, nullptr, 0, 0, 100, 100);
    editorRenderTo(nullptr, canvas.target(), 0, 0, 100, 100);
}

TEST(EditorRenderTest, WithoutTextFormatsShapesStillDrawButNoText) {
    TestEditor t;
    D2DEditorWnd& editor = t.editor();
    for (ComPtr<IDWriteTextFormat>* format : {&editor.titleFormat, &editor.labelFormat, &editor.textFormat,
                                              &editor.valueFormat, &editor.captionFormat, &editor.bodyFormat}) {
        format->reset();
    }
    EditorCanvas canvas(1080, 720);
    ASSERT_TRUE(canvas.render(t.handle));
    canvas.savePng("editor_no_text_formats");
    EXPECT_EQ(canvas.countNear(kTitleRect, Rgba{1, 1, 1, 1}, 0.15f), 0);
    EXPECT_EQ(canvas.countNear(UiRect{0, 0, kDesignWidth, kDesignHeight}, kMagenta, 0.1f), 0);
}

TEST(EditorRenderTest, EveryTextFormatUsesAnInstalledFamily) {
    TestEditor t;
    D2DEditorWnd& editor = t.editor();
    ComPtr<IDWriteFontCollection> fonts;
    ASSERT_TRUE(SUCCEEDED(editor.writeFactory->GetSystemFontCollection(fonts.put(), FALSE)));
    IDWriteTextFormat* const formats[] = {editor.titleFormat.get(), editor.labelFormat.get(),
                                          editor.textFormat.get(),  editor.valueFormat.get(),
                                          editor.captionFormat.get(), editor.bodyFormat.get()};
    for (int32_t i = 0; i < kTextFormatCount; ++i) {
        const TextFormatSpec& spec = kTextFormats[size_t(i)];
        SCOPED_TRACE(spec.name);
        ASSERT_NE(formats[i], nullptr);
        wchar_t family[64] = {};
        formats[i]->GetFontFamilyName(family, 64);
        UINT32 index = 0;
        BOOL exists = FALSE;
        fonts->FindFamilyName(family, &index, &exists);
        EXPECT_TRUE(exists) << "family not installed";
        EXPECT_EQ(int32_t(formats[i]->GetFontWeight()), spec.weight);
        EXPECT_FLOAT_EQ(formats[i]->GetFontSize(), spec.size);
        EXPECT_EQ(formats[i]->GetTextAlignment() == DWRITE_TEXT_ALIGNMENT_CENTER, spec.horizontal == TextAlign::Center);
        EXPECT_EQ(formats[i]->GetParagraphAlignment() == DWRITE_PARAGRAPH_ALIGNMENT_CENTER,
                  spec.vertical == ParagraphAlign::Center);
    }
}

// ---- Widget painters, drawn four pixels to the unit on black ----

class WidgetPainterTest : public ::testing::Test {
protected:
    static constexpr float kScale = 4.0f;

    template <typename Draw>
    void draw(Draw&& paint) {
        ASSERT_TRUE(canvas.drawWith([&](ID2D1RenderTarget* target) {
            ComPtr<ID2D1SolidColorBrush> brush;
            ASSERT_TRUE(SUCCEEDED(target->CreateSolidColorBrush(D2D1::ColorF(1, 1, 1, 1), brush.put())));
            target->SetTransform(D2D1::Matrix3x2F::Scale(kScale, kScale));
            PaintContext context{t.editor(), target, brush.get(), nullptr, nullptr, nullptr, true, PaintFrameState{}};
            paint(context);
            target->SetTransform(D2D1::Matrix3x2F::Identity());
        }));
    }
    // The pixel at a point in units.
    Rgba at(float x, float y) const { return canvas.pixel(int32_t(x * kScale), int32_t(y * kScale)); }
    // Pixels within tolerance of a colour inside a rectangle in units.
    int32_t countNear(float x0, float y0, float x1, float y1, const Rgba& colour, float tolerance) const {
        return canvas.countNearPixels(int32_t(x0 * kScale), int32_t(y0 * kScale), int32_t(x1 * kScale),
                                      int32_t(y1 * kScale), colour, tolerance);
    }

    TestEditor t;
    EditorCanvas canvas{960, 480};
};

TEST_F(WidgetPainterTest, ButtonFillAndOutlineFollowStateAndOpacity) {
    const float base[3] = {1.0f, 0.5f, 0.25f};
    draw([&](PaintContext& c) {
        drawButton(c, 10, 10, 100, 40, nullptr, true, base, 1.0f);
        drawButton(c, 10, 70, 100, 40, nullptr, false, base, 0.36f);
        drawButton(c, 130, 10, 100, 40, L"WWWWWW", false, base, 1.0f);
        drawButton(c, 130, 70, 100, 40, nullptr, false, base, 1.0f);
    });
    canvas.savePng("widget_buttons");
    // Active: 0.3 x base at 0.94 over black; the outline in the base colour.
    expectNear(at(60, 30), Rgba{0.3f * 0.94f, 0.15f * 0.94f, 0.075f * 0.94f, 1}, 0.01f, "active fill");
    expectNear(at(60, 10), Rgba{0.95f, 0.475f, 0.2375f, 1}, 0.06f, "active outline");
    // Inactive at opacity 0.36: fill alpha 0.3312, outline alpha 0.27.
    expectNear(at(60, 90), Rgba{0.068f * 0.3312f, 0.082f * 0.3312f, 0.11f * 0.3312f, 1}, 0.01f, "inactive fill");
    expectNear(at(60, 70), Rgba{0.21f * 0.27f, 0.26f * 0.27f, 0.33f * 0.27f, 1}, 0.03f, "dim outline");
    expectNear(at(180, 70), Rgba{0.21f * 0.75f, 0.26f * 0.75f, 0.33f * 0.75f, 1}, 0.05f, "inactive outline");
    // A caption draws in the light caption colour, and only with a caption.
    EXPECT_GT(countNear(130, 10, 230, 50, Rgba{0.78f, 0.82f, 0.88f, 1}, 0.1f), 20);
    EXPECT_EQ(countNear(130, 72, 230, 108, Rgba{0.78f, 0.82f, 0.88f, 1}, 0.3f), 0);
}

TEST_F(WidgetPainterTest, UndoArcsOverTheTopAndRedoUnderneathOnMirroredCentres) {
    draw([&](PaintContext& c) {
        drawUndoRedoButton(c, 20, 20, 26, 28, false, true);
        drawUndoRedoButton(c, 120, 20, 26, 28, true, true);
    });
    canvas.savePng("widget_undo_redo");
    // Centres (33, 34) and (133, 34); the arcs have radius 5.6 around (cx + 1, cy + 1.8) and (cx - 1, cy + 1.8).
    auto brightness = [&](float x, float y) {
        return canvas.regionPixels(int32_t((x - 0.5f) * kScale), int32_t((y - 0.5f) * kScale),
                                   int32_t((x + 0.5f) * kScale), int32_t((y + 0.5f) * kScale)).mean.luminance();
    };
    EXPECT_GT(brightness(34, 30.2f), 0.6f);  // undo, top of its arc
    EXPECT_LT(brightness(34, 41.4f), 0.3f);  // undo, open at the bottom
    EXPECT_GT(brightness(132, 41.4f), 0.6f); // redo, bottom of its arc
    EXPECT_LT(brightness(132, 30.2f), 0.3f); // redo, open at the top
    // The heads' tips point outwards: undo's left of its centre, redo's right.
    EXPECT_GT(brightness(26.8f, 34.0f), 0.5f);
    EXPECT_GT(brightness(139.2f, 34.0f), 0.5f);
    // Disabled, the arrow dims.
    draw([&](PaintContext& c) { drawUndoRedoButton(c, 20, 20, 26, 28, false, false); });
    EXPECT_LT(canvas.regionPixels(int32_t(24 * kScale), int32_t(24 * kScale), int32_t(42 * kScale),
                                  int32_t(44 * kScale)).maxLuminance, 0.65f);
}

TEST_F(WidgetPainterTest, HelpSaveAndLanguageButtonsShowTheirState) {
    draw([&](PaintContext& c) {
        drawHelpButton(c, D2D1::RectF(10, 10, 45, 38), true, false);
        drawHelpButton(c, D2D1::RectF(60, 10, 95, 38), false, false);
        drawSaveButton(c, D2D1::RectF(10, 60, 37, 88), true);
        drawSaveButton(c, D2D1::RectF(60, 60, 87, 88), false);
        drawLanguageButton(c, D2D1::RectF(110, 10, 178, 38), 3, true);
        drawLanguageButton(c, D2D1::RectF(110, 60, 178, 88), 1, false);
    });
    canvas.savePng("widget_help_save_language");
    // The hints dot: bright teal when on, grey when off.
    const Rgba on = at(38.8f, 16.2f);
    const Rgba off = at(88.8f, 16.2f);
    EXPECT_GT(on.g, 0.7f);
    EXPECT_GT(on.g, on.r + 0.4f);
    EXPECT_LT(off.g, 0.5f);
    // The lit save button's bar is amber; the unlit one's cyan.
    const Rgba litBar = at(23.0f, 70.6f);
    const Rgba unlitBar = at(73.0f, 70.6f);
    EXPECT_GT(litBar.r, litBar.b + 0.4f);
    EXPECT_GT(unlitBar.b, unlitBar.r + 0.4f);
    // The open language button is warm, its label white; Korean draws too.
    EXPECT_GT(at(150, 13).r, at(150, 13).b);
    EXPECT_GT(countNear(129, 12, 176, 36, Rgba{1, 1, 1, 1}, 0.2f), 30);
    EXPECT_GT(countNear(129, 62, 176, 86, Rgba{1, 1, 1, 1}, 0.2f), 30);
}

} // namespace
} // namespace tarvinole::ui
