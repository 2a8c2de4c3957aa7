// The renderer's failures: the messages it shows, in order, and what is left
// behind (not ready, nothing composed).
#include <gtest/gtest.h>

#include "DisplayTestUtil.h"

namespace {

// Ends the text of a fatal error. Its two leading newlines are part of the expected string, so a
// message that ends in a newline of its own shows three in a row.
const QString kFatal = QStringLiteral("\n\nDirect3D cannot continue.");

TEST(RendererFailure, ABrokenShaderShowsItsLogThenFailsTheStart) {
  ZQD3DWnd::SetFragmentShaderForTest("#version 120\nvoid main() { gl_FragColor = undefinedThing; }\n");
  dtest::Started s(1, 1, 32, 32);
  // The start has already run in the constructor of s, so the override is dropped here, before any
  // check can leave the test early and pass the broken shader on to a later one.
  ZQD3DWnd::SetFragmentShaderForTest(nullptr);
  // HRESULT is signed and codes from 0x80000000 up are negative in it, hence the cast before
  // comparing.
  EXPECT_EQ(uint32_t(s.start), 0x8200000Eu);
  const QStringList texts = s.boxes.Texts();
  ASSERT_EQ(texts.size(), 3) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts[0].contains(QStringLiteral("undefinedThing"))) << texts[0].toStdString();
  EXPECT_EQ(texts[1], QStringLiteral("D3DXCompileShaderFromFile() - FAILED"));
  EXPECT_EQ(texts[2], QStringLiteral("Could not initialize the Direct3D device.") + kFatal);
  EXPECT_EQ(s.boxes.Captions()[2], QStringLiteral("Direct3D"));
  // The mask keeps bits 4 to 7 of the box type; the low four bits are not checked.
  EXPECT_EQ(s.boxes.Types()[2] & 0xF0u, 0x30u);
  EXPECT_FALSE(s.window->IsReady());
  EXPECT_FALSE(s.window->HasDevice());
  dtest::Picture p(32, 32, dtest::Bgra(1, 2, 3));
  s.window->TakeFrame(0, p.data(), 32, 32);
  s.window->RenderAndPresent(true);
  EXPECT_EQ(s.window->ComposedFrameCount(), 0);
}

TEST(RendererFailure, NoWindowThenASecondFatalErrorShowsNothing) {
  platform::MessageBoxScript boxes;
  // The fatal state outlives a window. Left set by an earlier test, it would silence the box
  // expected below.
  ZQMD3D::ResetFatalErrorForTest();
  ZQD3DWnd window(2, 2);
  window.SetTileSize(64, 48);
  EXPECT_EQ(uint32_t(window.InitRenderer(1)), 0x82000002u);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_EQ(boxes.Texts()[0], QStringLiteral("No window to render to was supplied.\n") + kFatal);
  EXPECT_FALSE(window.IsReady());
  EXPECT_EQ(uint32_t(window.InitRenderer(0)), 0x82000002u);
  // After a fatal error the code still comes back to the caller; only the box is left out.
  EXPECT_EQ(uint32_t(window.ShowError(ZQMD3D::kErrResetFailed, 0)), 0x8200000Cu);
  EXPECT_EQ(boxes.Count(), 1) << "nothing is shown after a fatal error";
}

TEST(RendererFailure, ACompositeLargerThanTheScreenFindsNoDevice) {
  // Two rows of 1200 x 1000 tiles make 2400 x 2000, more than the screen.
  dtest::Started s(2, 2, 1200, 1000, 60, 50);
  EXPECT_EQ(uint32_t(s.start), 0x82000003u);
  ASSERT_GE(s.boxes.Count(), 1);
  // The last box is the one compared, so others may come before it.
  EXPECT_EQ(s.boxes.Texts().last(), QStringLiteral("Could not find any compatible Direct3D devices.") + kFatal);
  EXPECT_FALSE(s.window->IsReady());
}

// Severity picks the ending: 0 leaves the text bare, 2 adds the rasterizer notice. Neither
// silences the next case, so one reset serves the whole table.
TEST(RendererFailure, MessagesKeepTheirCodesAndTexts) {
  platform::MessageBoxScript boxes;
  ZQMD3D::ResetFatalErrorForTest();
  ZQD3DWnd window(1, 1);
  struct Case {
    uint32_t code;
    int severity;
    const char* text;
  } cases[] = {
      {0x8200000Cu, 0, "Could not reset the Direct3D device."},
      {0x8876017Cu, 0, "Not enough video memory."},
      {0x8007000Eu, 0, "Not enough memory."},
      {0x80070002u, 0, "Could not load required media."},
      {0x12345678u, 0, "Unknown Direct3D error."},
      {0x82000003u, 2,
       "Could not find any compatible Direct3D devices.\n\nSwitching to the reference rasterizer, a\nsoftware device "
       "that implements the entire\nDirect3D feature set, but runs very slowly."},
  };
  for (const Case& c : cases) {
    boxes.Clear();
    EXPECT_EQ(uint32_t(window.ShowError(HRESULT(c.code), c.severity)), c.code);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Texts()[0], QString::fromLatin1(c.text));
    EXPECT_EQ(boxes.Captions()[0], QStringLiteral("Direct3D"));
  }
}

}  // namespace
