// The built mk converts with the real office suite: every family of
// documents, the export options, awkward names, output naming and batches.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/office_test.h"

namespace mk::testing {
namespace {

// Takes its argument by value and sorts it, so folder listings compare without regard to order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Finds "Tagged:" in pdfinfo's output and skips the blanks after the seven-character label. The
// file counts as tagged only if the next three characters are "yes", as in "Tagged:      yes".
bool IsTagged(const std::string& pdf) {
  std::string info = Shell("pdfinfo " + Quoted(pdf));
  size_t at = info.find("Tagged:");
  return at != std::string::npos &&
         info.compare(info.find_first_not_of(' ', at + 7), 3, "yes") == 0;
}

// A file counts as a PDF only if it starts with "%PDF-". An empty or shorter file gives false.
bool IsPdf(const std::string& path) { return ReadFileBytes(path).compare(0, 5, "%PDF-") == 0; }

TEST_F(OfficeTest, OneDocumentOfEachFamilyConvertsInOneBatch) {
  const struct {
    const char* sample;
    int pages;
    const char* text;  // empty for pictures
  } kCases[] = {
      {"Report.docx", 2, "Report second page"},
      {"Minutes.doc", 2, "Minutes second page"},
      {"Notes.odt", 2, "Notes second page"},
      {"Letter.rtf", 2, "Letter second page"},
      {"Readme.txt", 1, "Second line of the readme"},
      {"Page.html", 1, "Page web text"},
      {"Budget.xlsx", 1, "Budget sheet"},
      {"Sales.xls", 1, "Sales sheet"},
      {"Stock.ods", 1, "Stock sheet"},
      {"Prices.csv", 1, "Pears"},
      {"Pitch.pptx", 2, "Pitch second slide"},
      {"Lecture.ppt", 2, "Lecture second slide"},
      {"Overview.odp", 2, "Overview second slide"},
      {"Plan.odg", 1, "Plan drawing"},
      {"Logo.png", 1, ""},
      {"Photo.jpg", 1, ""},
      {"Icon.gif", 1, ""},
      {"Banner.bmp", 1, ""},
      {"Scan.tif", 1, ""},
  };
  std::string in = dir_.MakeFolder("in");
  std::string out = dir_.MakeFolder("out");
  std::vector<std::string> pdfs;
  for (const auto& c : kCases) {
    CopySample(c.sample, in);
    std::string stem = c.sample;
    // The PDF name keeps everything before the last dot, so "Report.docx" becomes "Report.pdf".
    pdfs.push_back(stem.substr(0, stem.rfind('.')) + ".pdf");
  }
  // The expected "done" lines follow the order FolderEntries lists the sources in, which the test
  // takes to be the order mk meets them.
  std::vector<std::string> sources = FolderEntries(in);

  // The arguments are: every file in in, the out folder, recursion off and overwrite on.
  ChildResult result = RunMk({in + "/*.*", out, "false", "true"});

  std::string expected =
      Header({"Destination for PDFs: " + out + "/", "Convert recursive is set to: false",
              "Overwrite existing PDF-Files: true"});
  for (const auto& name : sources) expected += Done(in + "/" + name);
  EXPECT_EQ(result.out, expected);
  // With a destination given, the source folder must be left exactly as it was.
  EXPECT_EQ(Sorted(FolderEntries(in)), Sorted(sources)) << "nothing beside the sources";
  EXPECT_EQ(Sorted(FolderEntries(out)), Sorted(pdfs));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sample);
    std::string stem = c.sample;
    std::string pdf = out + "/" + stem.substr(0, stem.rfind('.')) + ".pdf";
    EXPECT_TRUE(IsPdf(pdf));
    EXPECT_EQ(PdfPages(pdf), c.pages);
    // Pictures have an empty text, and find("") always returns 0, so for them this check passes on
    // any text.
    EXPECT_NE(PdfText(pdf).find(c.text), std::string::npos) << PdfText(pdf);
    EXPECT_TRUE(IsTagged(pdf)) << "UseTaggedPDF=True must give a tagged PDF";
  }
}

TEST_F(OfficeTest, ExportOptionsTakeEffect) {
  const std::string kDocumentWarning =
      "Infomation: You must fill out the document password field for a correct document "
      "encrytion.\r\n";
  const std::string kPermissionWarning =
      "Infomation: You must fill out the permission password field for a correct permission "
      "encrytion.\r\n";
  const struct {
    const char* what;
    const char* settings;
    std::string warnings;
    const char* open_password;
    int pages;
    const char* check;                  // a shell command on the PDF ($pdf)
    std::vector<std::string> expected;  // texts its output must hold
    const char* absent;                 // a text it must not hold
  } kCases[] = {
      {"PDF/A",
       "[GENERAL]\nCreatePDFA=True\n",
       "",
       "",
       2,
       "pdfinfo -meta $pdf",
       {"pdfaid:part"},
       "no such text"},
      {"page range",
       "[GENERAL]\nPageRange=2\n",
       "",
       "",
       1,
       "pdftotext $pdf -",
       {"Report second page"},
       "Report first page"},
      {"open password",
       "[SECURITY]\nDocEncryption=True\nDocumentOpenPassword=auf sesam\n",
       "",
       "auf sesam",
       2,
       "qpdf --requires-password $pdf; echo status $?",
       {"status 0\n"},
       "no such text"},
      {"permission password",
       "[SECURITY]\nRestrictPermissions=True\nPermissionPassword=owner\nPrinting=0\nChanges=0\n",
       "",
       "",
       2,
       "qpdf --requires-password $pdf; echo status $?; qpdf --show-encryption $pdf",
       {"status 3\n", "print high resolution: not allowed", "modify other: not allowed"},
       "no such text"},
      {"missing passwords",
       "[SECURITY]\nDocEncryption=True\nRestrictPermissions=True\nPrinting=0\n",
       kDocumentWarning + kPermissionWarning,
       "",
       2,
       "qpdf --is-encrypted $pdf; echo status $?",
       {"status 2\n"},
       "no such text"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Every case ends its settings with ActivateTimeout=False, added after the case's own
    // sections.
    SetSettings(std::string(c.settings) + "[MORVIK_SETTINGS]\nActivateTimeout=False\n");
    std::string source = CopySample("Report.docx", dir_.path());
    std::string pdf = dir_ / "Report.pdf";
    // Removing the last case's PDF means the page count and checks below see only this run's
    // output.
    remove(pdf.c_str());

    ChildResult result = RunMk({source, "false", "true"});

    EXPECT_EQ(result.out,
              Header({"Convert recursive is set to: false", "Overwrite existing PDF-Files: true"}) +
                  "Convert " + source + " to PDF" + c.warnings + "...done.\r\n");
    // The page range "2" leaves one of Report's two pages. The open-password case must be opened
    // with its password to be counted.
    EXPECT_EQ(PdfPages(pdf, c.open_password), c.pages);
    std::string command = c.check;
    // Every "$pdf" in the check is replaced by the quoted path, so names with blanks reach the
    // shell as one argument.
    for (size_t at; (at = command.find("$pdf")) != std::string::npos;) {
      command.replace(at, 4, Quoted(pdf));
    }
    std::string output = Shell(command);
    for (const auto& text : c.expected) EXPECT_NE(output.find(text), std::string::npos) << output;
    EXPECT_EQ(output.find(c.absent), std::string::npos) << output;
  }
}

TEST_F(OfficeTest, AwkwardNamesGivePdfsOfTheSameNames) {
  const char* const kNames[] = {
      "a#b.txt",      "a%23b.txt",           "100%.txt",  "what?.txt", "two  words.txt",
      " leading.txt", "many.dots.in.it.txt", "Grüße.txt",
  };
  std::string in = dir_.MakeFolder("in");
  std::vector<std::string> expected_entries;
  // Each text is told apart without the blanks that text extraction folds.
  for (const char* const& name : kNames) {
    // &name - kNames is the name's index in the array, so the files hold "Content 0" through
    // "Content 7", each distinct.
    dir_.WriteFile(std::string("in/") + name, "Content " + std::to_string(&name - kNames) + "\n");
    std::string stem = name;
    expected_entries.push_back(name);
    // Only the last extension is cut, so "many.dots.in.it.txt" expects "many.dots.in.it.pdf" and "
    // leading.txt" expects " leading.pdf".
    expected_entries.push_back(stem.substr(0, stem.rfind('.')) + ".pdf");
  }
  std::vector<std::string> sources = FolderEntries(in);

  // The user's locale, the C locale, and no locale at all (as cron and
  // services run): the names are bytes to mk and its engine alike.
  using Env = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* locale;
    Env env;
  } kLocales[] = {
      {"inherited", {}},
      {"LC_ALL=C", {{"LC_ALL", "C"}}},
      {"none", {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}},
  };
  for (const auto& locale : kLocales) {
    SCOPED_TRACE(locale.locale);
    ChildResult result = RunMk({in + "/*.txt"}, BuiltMkPath(), locale.env);

    std::string expected = Header();
    for (const auto& name : sources) expected += Done(in + "/" + name);
    EXPECT_EQ(result.out, expected);
    // The folder must hold exactly the sources and their PDFs. Any extra entry, such as a lock
    // file, fails this.
    EXPECT_EQ(Sorted(FolderEntries(in)), Sorted(expected_entries))
        << "each PDF under its own name, nothing else, no lock file";
    for (const char* const& name : kNames) {
      SCOPED_TRACE(name);
      std::string stem = name;
      std::string pdf = in + "/" + stem.substr(0, stem.rfind('.')) + ".pdf";
      EXPECT_NE(PdfText(pdf).find("Content " + std::to_string(&name - kNames) + "\n"),
                std::string::npos);
      // Each PDF is removed, so the next locale's run finds no PDF in the way and writes under the
      // plain name again.
      std::remove(pdf.c_str());
    }
  }
}

TEST_F(OfficeTest, OverwriteOffKeepsAnExistingPdfAndOverwriteOnReplacesIt) {
  std::string source = CopySample("Readme.txt", dir_.path());
  std::string out = dir_.MakeFolder("out");
  std::string existing = dir_.WriteFile("out/Readme.pdf", "an older PDF");

  // With overwrite off, the new PDF goes under the next free name, "Readme (1).pdf", and the old
  // bytes stay.
  ChildResult kept = RunMk({source, out, "false", "false"});
  EXPECT_EQ(kept.out,
            Header({"Destination for PDFs: " + out + "/", "Convert recursive is set to: false",
                    "Overwrite existing PDF-Files: false"}) +
                Done(source));
  EXPECT_EQ(ReadFileBytes(existing), "an older PDF");
  EXPECT_NE(PdfText(out + "/Readme (1).pdf").find("Readme plain text"), std::string::npos);

  // With overwrite on, the plain name is replaced, and "Readme (1).pdf" from the first run stays.
  RunMk({source, out, "false", "true"});
  EXPECT_NE(PdfText(existing).find("Readme plain text"), std::string::npos);
  EXPECT_EQ(Sorted(FolderEntries(out)), Sorted({"Readme.pdf", "Readme (1).pdf"}));
  // Only the source and out remain beside each other, so no PDF was written next to the source.
  EXPECT_EQ(Sorted(FolderEntries(dir_.path())), Sorted({"Readme.txt", "out"}))
      << "with a destination nothing is written beside the source";
}

// Runs that write into one folder at once each claim a name before they
// write, so none replaces a PDF of another and every PDF is whole.
TEST_F(OfficeTest, ConcurrentRunsIntoOneFolderKeepEveryPdf) {
  std::string in = dir_.MakeFolder("in");
  const std::vector<std::string> stems = {"Report", "Notes", "Readme", "Budget", "Prices", "Pitch"};
  for (const char* sample :
       {"Report.docx", "Notes.odt", "Readme.txt", "Budget.xlsx", "Prices.csv", "Pitch.pptx"}) {
    CopySample(sample, in);
  }
  // The same six sources are run by 2 and then 4 mk processes at once, each set into its own out
  // folder.
  for (int runs : {2, 4}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    std::string out = dir_.MakeFolder("out" + std::to_string(runs));
    ChildOptions options;
    options.args = {in + "/*.*", out, "false", "false"};
    options.env = {{"XDG_CONFIG_HOME", settings_dir_.path()}, {"TMPDIR", temp_dir_}};
    options.working_dir = work_dir_;
    options.timeout = std::chrono::seconds(300);
    std::vector<std::unique_ptr<Child>> children;
    // All the processes are started before any is waited for, so their writes overlap.
    for (int i = 0; i < runs; ++i) children.push_back(Child::Start(BuiltMkPath(), options));
    for (auto& child : children) {
      ChildResult result = child->Wait();
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.out.find("failed"), std::string::npos) << result.out;
    }
    std::vector<std::string> expected;
    for (const auto& stem : stems) {
      expected.push_back(stem + ".pdf");
      // Each stem should end up under its plain name plus one numbered name per extra run. With 4
      // runs, that is "Report.pdf" and "Report (1).pdf" through "Report (3).pdf".
      for (int n = 1; n < runs; ++n) expected.push_back(stem + " (" + std::to_string(n) + ").pdf");
    }
    // A lost PDF would leave a name missing, and a claim that was never cleared would show up as
    // an extra entry.
    EXPECT_EQ(Sorted(FolderEntries(out)), Sorted(expected))
        << "a PDF is missing or a claim is left";
    for (const auto& pdf : FolderEntries(out)) {
      // Every PDF must open with at least one page, so none was cut short by another run.
      EXPECT_GE(PdfPages(out + "/" + pdf), 1) << pdf;
    }
  }
}

/// The sources below folder in the order of a depth-first walk.
void DepthFirst(const std::string& folder, std::vector<std::string>* paths) {
  for (const auto& name : FolderEntries(folder)) {
    std::string path = folder + "/" + name;
    struct stat st;
    stat(path.c_str(), &st);
    // Folders are walked at the point where they appear in the listing, before the entries that
    // come after them.
    if (S_ISDIR(st.st_mode)) {
      DepthFirst(path, paths);
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
      paths->push_back(path);
    }
  }
}

TEST_F(OfficeTest, ARecursiveBatchConvertsATreeDepthFirst) {
  for (const char* name : {"top.txt", "sub/middle.txt", "sub/deeper/bottom.txt", "zz.txt"}) {
    dir_.WriteFile(std::string("tree/") + name, std::string("Text of ") + name + "\n");
  }
  // A file with another extension inside the tree must be left out of the batch.
  dir_.WriteFile("tree/sub/skipped.doc.bak", "not a source");
  std::vector<std::string> order;
  DepthFirst(dir_ / "tree", &order);
  // The four text files must all be found, so the expected order covers every level.
  ASSERT_EQ(order.size(), 4u);

  // The recursive flag makes the "*.txt" pattern reach into sub and sub/deeper.
  ChildResult result = RunMk({dir_ / "tree/*.txt", "true"});

  std::string expected = Header({"Convert recursive is set to: true"});
  for (const auto& path : order) expected += Done(path);
  EXPECT_EQ(result.out, expected);
  for (const auto& path : order) {
    SCOPED_TRACE(path);
    // Each PDF is written beside its source, with ".txt" replaced by ".pdf".
    std::string pdf = path.substr(0, path.size() - 4) + ".pdf";
    EXPECT_NE(PdfText(pdf).find("Text of "), std::string::npos);
  }
}

}  // namespace
}  // namespace mk::testing
