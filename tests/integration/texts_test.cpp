// What's new and licence texts: rich-text detection, events against dialogs, captions, and
// declining inside a run.

#include <gtest/gtest.h>

#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::UpdateRunFixture;

// The cases show that the first five bytes are compared with "{\rtf" regardless of letter case. A
// UTF-8 byte order mark in front hides the marker, and fewer than five bytes are never rich text.
TEST(IsRtfTest, FirstFiveBytesDecide) {
  struct Case {
    const char* name;
    std::string bytes;
    bool rtf;
  } cases[] = {
      {"lower case", "{\\rtf1\\ansi hello}", true},
      {"upper case", "{\\RTF1}", true},
      {"exactly five bytes", "{\\rTf", true},
      {"utf-8 mark first", "\xEF\xBB\xBF{\\rtf1}", false},
      {"plain", "What is new", false},
      {"short", "{\\rt", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream ms;
    ms.Write(c.bytes);
    EXPECT_EQ(TDizUvoded::IsRTF(ms), c.rtf);
    // Detection must leave the stream at position 0, so whoever reads the text afterwards starts
    // from its first byte.
    EXPECT_EQ(ms.Position(), 0u);
  }
}

// Each test publishes a control file with one data file and the chosen texts; whether that file
// landed in the application folder tells whether the run got past the texts.
class TextsTest : public UpdateRunFixture {
 protected:
  // A run that would fetch one file, with the given texts published.
  void PublishWithTexts(const std::string& whatsNew, const std::string& eula,
                        const std::string& sections = "") {
    dir.Write("server/f.txt", "file");
    // Extra sections go between [update] and [files], so a test can add captions or language
    // sections without rebuilding the rest.
    std::string ini = "[update]\nunconditional=1\n" + sections +
                      "[files]\ncount=1\n[file1]\nurl=$SRV/f.txt\ntargetdir={APP}\n";
    // An empty text leaves its section out entirely, so the events test below writes its own
    // control file to publish an empty what's-new text.
    if (!whatsNew.empty()) {
      dir.Write("server/whatsnew.txt", whatsNew);
      ini += "[whatsnew]\nfile=$SRV/whatsnew.txt\n";
    }
    if (!eula.empty()) {
      dir.Write("server/eula.txt", eula);
      ini += "[eula]\nfile=$SRV/eula.txt\n";
    }
    Publish(ini);
  }
  bool Fetched() const { return std::filesystem::exists(App("f.txt")); }
};

// For plain text, a handler's answer decides and no dialog appears; for rich text, the dialog
// appears even with a handler. In the dialog, 0 accepts and 1 declines, and report 938 follows
// only a declined dialog.
TEST_F(TextsTest, EventsTakePlainTextButRichTextAlwaysShowsTheDialog) {
  struct Case {
    const char* name;
    std::string whatsNew;
    int eventRes;          // what the handler answers; 0 = no handler
    std::deque<int> dialog;
    bool dialogShown;
    bool fetched;
  } cases[] = {
      {"plain, event accepts", "news\r\nline 2", 1, {}, false, true},
      {"plain, event declines", "news", 2, {}, false, false},
      {"rtf, event ignored, dialog accepts", "{\\rtf1 news}", 1, {0}, true, true},
      {"plain, no event, dialog declines", "news", 0, {1}, true, false},
      {"empty text still shows the dialog", "", 0, {0}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh installation per case keeps the files, reports and dialog answers of one case from
    // reaching the next.
    testing::Installation run(env);
    run.dir.Write("server/f.txt", "file");
    run.dir.Write("server/whatsnew.txt", c.whatsNew);
    run.Publish("[update]\nunconditional=1\n[whatsnew]\nfile=$SRV/whatsnew.txt\n"
                "[files]\ncount=1\n[file1]\nurl=$SRV/f.txt\ntargetdir={APP}\n");
    std::vector<std::string> eventLines;
    if (c.eventRes != 0) {
      // The handler receives the text already split into lines, and its answer starts at 1, which
      // is acceptance.
      run.engine.OnDownloadedWhatsNew = [&](TDizUvoded&, TStringList& text, int& res) {
        eventLines = text.Lines();
        EXPECT_EQ(res, 1) << "the event starts from acceptance";
        res = c.eventRes;
      };
    }
    run.ui.whatsNewResults = c.dialog;
    run.engine.DoUpdate();
    EXPECT_EQ(run.Called("ShowWhatsNew"), c.dialogShown);
    EXPECT_EQ(run.Installed("f.txt"), c.fetched);
    const auto ids = run.engine.Idents();
    // A handler that declines reports no 938; only the dialog's refusal does.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 938), (c.dialogShown && !c.fetched) ? 1 : 0);
    // "\r\n" separates lines and is not kept in them.
    if (c.whatsNew == "news\r\nline 2") {
      EXPECT_EQ(eventLines, (std::vector<std::string>{"news", "line 2"}));
    }
  }
}

// Declining what's new still downloads the licence and reports 937, 938 and 939 in that order. No
// licence dialog is shown, and the downloaded texts are removed from the temporary folder.
TEST_F(TextsTest, DeclinedWhatsNewStillFetchesTheLicenceButShowsNoLicenceDialog) {
  PublishWithTexts("news", "licence text");
  ui.whatsNewResults = {1};
  engine.DoUpdate();
  EXPECT_EQ(Only({937, 938, 939}), (std::vector<int>{937, 938, 939}));
  for (const auto& call : ui.Calls()) EXPECT_EQ(call.rfind("ShowEULA", 0), std::string::npos);
  EXPECT_FALSE(Fetched());
  EXPECT_FALSE(std::filesystem::exists(Tmp("eula.txt"))) << "fetched texts are deleted";
}

// For plain text, both the handler (when there is one) and the dialog must accept, and the
// dialog's default is refusal. For rich text no dialog is shown, so the handler alone decides: 1
// accepts, while 0 and 2 refuse.
TEST_F(TextsTest, LicenceNeedsBothEventAndDialog) {
  struct Case {
    const char* name;
    std::string text;
    int eventRes;  // -1: no handler
    std::deque<int> dialog;
    bool dialogShown, fetched;
  } cases[] = {
      {"no event, accepted", "plain", -1, {0}, true, true},
      {"no event, closed on the preselected refusal", "plain", -1, {1}, true, false},
      {"event accepts, dialog refuses", "plain", 1, {1}, true, false},
      {"event refuses, dialog accepts", "plain", 2, {0}, true, false},
      {"event accepts, dialog accepts", "plain", 1, {0}, true, true},
      {"rtf: the event alone decides", "{\\rtf1 x}", 1, {}, false, true},
      {"rtf: the event refuses", "{\\rtf1 x}", 0, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Installation run(env);
    run.dir.Write("server/f.txt", "file");
    run.dir.Write("server/eula.txt", c.text);
    run.Publish("[update]\nunconditional=1\n[eula]\nfile=$SRV/eula.txt\n"
                "[files]\ncount=1\n[file1]\nurl=$SRV/f.txt\ntargetdir={APP}\n");
    if (c.eventRes >= 0) {
      run.engine.OnDownloadedEULA = [&](TDizUvoded&, TStringList&, int& res) {
        res = c.eventRes;
      };
    }
    run.ui.eulaResults = c.dialog;
    run.engine.DoUpdate();
    EXPECT_EQ(run.Called("ShowEULA"), c.dialogShown);
    EXPECT_EQ(run.Installed("f.txt"), c.fetched);
  }
}

// With language "EN", the texts come from the EN sections, but captions come only from the
// sections without a language. Captions that are not set fall back to the defaults checked below;
// the licence's caption stays empty.
TEST_F(TextsTest, CaptionsComeFromTheSectionsWithoutLanguage) {
  dir.Write("server/news-en.txt", "english news");
  dir.Write("server/eula-en.txt", "english licence");
  dir.Write("server/f.txt", "file");
  Publish("[update]\nunconditional=1\n"
          "[whatsnewEN]\nfile=$SRV/news-en.txt\n[eulaEN]\nfile=$SRV/eula-en.txt\n"
          "[whatsnew]\nfile=$SRV/none.txt\nokbtn=Go\n"
          "[eula]\naccept=Yes I do\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/f.txt\ntargetdir={APP}\n");
  engine.SetLanguageID("EN");
  ui.whatsNewResults = {0};
  ui.eulaResults = {0};
  engine.DoUpdate();
  EXPECT_EQ(ui.lastWhatsNew.content, "english news");
  EXPECT_EQ(ui.lastWhatsNew.caption, "What's new");
  EXPECT_EQ(ui.lastWhatsNew.okCaption, "Go");
  EXPECT_EQ(ui.lastWhatsNew.cancelCaption, "Cancel");
  EXPECT_EQ(ui.lastEula.content, "english licence");
  EXPECT_EQ(ui.lastEula.caption, "");
  EXPECT_EQ(ui.lastEula.okCaption, "Ok");
  EXPECT_EQ(ui.lastEula.acceptCaption, "Yes I do");
  EXPECT_EQ(ui.lastEula.notAcceptCaption, "I do not accept");
  EXPECT_TRUE(Fetched());
}

TEST_F(TextsTest, NewWhatsNewOnItsOwn) {
  PublishWithTexts("\xEF\xBB\xBFline one\r\nline two", "");
  std::vector<std::string> viaEvent;
  engine.OnDownloadedWhatsNew = [&](TDizUvoded&, TStringList& t, int&) {
    viaEvent = t.Lines();
  };
  // With false, only the what's-new text is fetched: its UTF-8 byte order mark is dropped, its
  // lines are split, and the handler sees the same lines that are returned.
  std::unique_ptr<TStringList> list = engine.NewWhatsNew(false);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Lines(), (std::vector<std::string>{"line one", "line two"}));
  EXPECT_EQ(viaEvent, list->Lines());
  EXPECT_FALSE(Fetched()) << "only the text is fetched";

  PublishWithTexts("{\\rtf1 rich}", "");
  ui.whatsNewResults = {0};
  // Rich text yields no list; passing true shows the dialog instead, flagged as rich text.
  EXPECT_FALSE(engine.NewWhatsNew(true)) << "rich text gives no list";
  EXPECT_TRUE(ui.lastWhatsNew.rtf);
}

}  // namespace
}  // namespace quilvo
