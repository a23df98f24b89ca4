// The fonts an engine reports for a document, against the real office
// suite: documents that ask for fonts that are installed, that have a
// metric-compatible face, and that are missing altogether.
#include "office/uno/font_tracking.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "platform/file_url.h"
#include "office/uno/engine.h"
#include "office/uno/engine_pool.h"
#include "testing/file_bytes.h"
#include "testing/temp_dir.h"

namespace mk::automation::uno {
namespace {

using css::beans::PropertyValue;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;

/// A text document in one file of the open format, one paragraph per font.
std::string FlatText(const std::vector<std::pair<std::string, std::string>>& paragraphs) {
  // Builds the three parts side by side: paragraph i gets style "P" + i, so the second pair, for
  // example, is written with style P1.
  std::string fonts, styles, body;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const std::string& font = paragraphs[i].first;
    const std::string style = "P" + std::to_string(i);
    // Each font is declared once as a face and named by its own style for both western and Asian
    // text, so each paragraph asks for exactly one font.
    fonts += "<style:font-face style:name=\"" + font + "\" svg:font-family=\"'" + font + "'\"/>";
    styles += "<style:style style:name=\"" + style +
              "\" style:family=\"paragraph\"><style:text-properties style:font-name=\"" + font +
              "\" style:font-name-asian=\"" + font + "\"/></style:style>";
    body += "<text:p text:style-name=\"" + style + "\">" + paragraphs[i].second + "</text:p>";
  }
  // The flat single-file form needs no archive, so the test can write it as plain text under a
  // .fodt name.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
         " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
         " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:font-face-decls>" +
         fonts + "</office:font-face-decls><office:automatic-styles>" + styles +
         "</office:automatic-styles><office:body><office:text>" + body +
         "</office:text></office:body></office:document>\n";
}

PropertyValue Property(const char* name, const Any& value) {
  return PropertyValue(OUString::createFromAscii(name), 0, value,
                       css::beans::PropertyState_DIRECT_VALUE);
}

class FontTrackingTest : public ::testing::Test {
 protected:
  // One engine serves the whole suite, so every tracking call in these tests reaches the same
  // office process.
  static void SetUpTestSuite() {
    StartEnginePool();
    engine_ = AcquireEngine();
  }
  // Kills whichever engine is held at the end, possibly the replacement made by the last test, and
  // removes its profile before pool use ends.
  static void TearDownTestSuite() {
    if (engine_) engine_->KillAndRemoveProfile();
    engine_.reset();
    EndAutomationUse();
  }

  // An assertion here fails each test before its body runs when the pool gave no engine, so no
  // test dereferences a null engine_.
  void SetUp() override { ASSERT_TRUE(engine_) << "no engine started"; }

  /// Converts the document at path to a PDF as the bridge does: loaded,
  /// stored, closed, on the engine's main thread.
  void Convert(const std::string& path) {
    // ASSERT_TRUE fails the test when OnMainThread could not run the task.
    ASSERT_TRUE(engine_->OnMainThread([&] {
      Reference<css::frame::XDesktop2> desktop = css::frame::Desktop::create(engine_->Context());
      // Hidden keeps the load from opening a window.
      const PropertyValue load[] = {Property("Hidden", Any(true)),
                                    Property("ReadOnly", Any(true))};
      Reference<css::lang::XComponent> document = desktop->loadComponentFromURL(
          ToUString(platform::FileUrl(path)), "_blank", 0, Sequence<PropertyValue>(load, 2));
      const PropertyValue store[] = {Property("FilterName", Any(OUString("writer_pdf_Export")))};
      Reference<css::frame::XStorable>(document, UNO_QUERY_THROW)
          ->storeToURL(ToUString(platform::FileUrl(path + ".pdf")),
                       Sequence<PropertyValue>(store, 1));
      // Closing inside the same task keeps load, store and close in one run on the main thread
      // before tracking is finished.
      Reference<css::util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
    }));
    // A non-empty PDF is the only sign here that the store went through.
    EXPECT_FALSE(testing::ReadFileBytes(path + ".pdf").empty());
  }

  std::vector<FontSubstitution> SubstitutionsOf(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.WriteFile(name, bytes);
    // Tracking must begin before Convert, because the office lays a document out while loading it;
    // finishing after the close gathers only this document's fonts.
    StartFontTracking(*engine_);
    Convert(path);
    return FinishFontTracking(*engine_);
  }

  // Static so that the static suite setup and teardown can reach it; dir_ is made anew for each
  // test.
  static std::shared_ptr<Engine> engine_;
  testing::TempDir dir_;
};

std::shared_ptr<Engine> FontTrackingTest::engine_;

TEST_F(FontTrackingTest, ReportsTheFontsTheOfficePutInPlaceOfMissingOnes) {
  std::vector<FontSubstitution> found = SubstitutionsOf(
      "fonts.fodt", FlatText({{"Liberation Serif", "Installed"},
                              {"Calibri", "A face of the same metrics is installed"},
                              {"Nosuchfont Sans", "Missing altogether"},
                              {"Comic Sans MS", "Missing, a common one"},
                              {"DejaVu Sans", "Installed, \xE4\xB8\xAD\xE6\x96\x87 glyphs it lacks"}}));
  // Sorted by requested name so the checks below can index the results in alphabetical order.
  std::sort(found.begin(), found.end(), [](const FontSubstitution& a, const FontSubstitution& b) {
    return a.requested < b.requested;
  });
  // Five faces are asked for and three are reported: the installed ones are absent, including the
  // one whose paragraph needs glyphs it lacks.
  ASSERT_EQ(found.size(), 3u);
  // The face with a metric-compatible substitute is reported with that substitute and same_metrics
  // true.
  EXPECT_EQ(found[0], (FontSubstitution{"Calibri", "Carlito", true}));
  EXPECT_EQ(found[1].requested, "Comic Sans MS");
  EXPECT_EQ(found[2].requested, "Nosuchfont Sans");
  // The fallback chosen for a missing face depends on what is installed, so only that one exists
  // and that same_metrics is false are checked.
  for (const FontSubstitution& missing : {found[1], found[2]}) {
    SCOPED_TRACE(missing.requested);
    EXPECT_FALSE(missing.used.empty());
    EXPECT_FALSE(missing.same_metrics);
  }
}

TEST_F(FontTrackingTest, EachDocumentGetsItsOwnFonts) {
  // The first document leaves substitutions behind; the second, with only installed faces, must
  // come back empty, which shows StartFontTracking forgets what came before.
  ASSERT_FALSE(SubstitutionsOf("first.fodt", FlatText({{"Nosuchfont Serif", "Missing"}})).empty());
  EXPECT_EQ(SubstitutionsOf("second.fodt", FlatText({{"Liberation Sans", "Installed"}})),
            std::vector<FontSubstitution>{});
  // A document of another format, with the fonts of the office's own faces.
  EXPECT_EQ(SubstitutionsOf("Report.docx",
                            testing::ReadFileBytes(std::string(MK_SAMPLES_DIR) + "/Report.docx")),
            std::vector<FontSubstitution>{});
}

TEST_F(FontTrackingTest, AnEngineThatIsGoneTellsNothingAndThrowsNothing) {
  // After the kill every UNO call fails; both functions must swallow that and give an empty list.
  engine_->KillAndRemoveProfile();
  StartFontTracking(*engine_);
  EXPECT_EQ(FinishFontTracking(*engine_), std::vector<FontSubstitution>{});
  // The killed engine is released with the old shared_ptr.
  engine_ = AcquireEngine();  // for the tests after this one
}

}  // namespace
}  // namespace mk::automation::uno
