/*
 * Tests for the TDizUvoded object model apart from any transfer: its defaults, the process-wide
 * log name, the file list and its size sums, the link to a utility, cancellation, and the event
 * hooks through which a host changes behaviour. RecordingEngine exposes the status reports made so
 * far, and ScriptedUi records each UI call as a string, so window output is compared as text.
 */
#include <gtest/gtest.h>

#include "engine/dizuvoded.h"
#include "recording_engine.h"
#include "scripted_ui.h"

namespace quilvo {
namespace {

using testing::RecordingEngine;
using testing::ScriptedUi;

// Pins every default a host sees before it sets anything, so a change to any constructor default
// fails here.
TEST(ModelTest, FreshEngineHasTheDocumentedDefaults) {
  TDizUvoded e;
  EXPECT_EQ(e.Port(), 21);
  EXPECT_EQ(e.UpdateType(), httpUpdate);
  EXPECT_TRUE(e.UseWinTempDir());
  EXPECT_TRUE(e.AutoRestart());
  EXPECT_EQ(e.Authenticate(), waNever);
  EXPECT_EQ(e.Signature(), "DizUvoded");
  EXPECT_EQ(e.TempDirectory(), ".");
  EXPECT_EQ(e.Agent(), "TDizUvoded");
  EXPECT_EQ(e.LogFileName(), "ZARUVAV.LOG");
  EXPECT_EQ(e.DateFormat(), "dd/mm/yyyy");
  EXPECT_EQ(e.TimeFormat(), "hh:nn");
  EXPECT_EQ(e.DateSeparator(), '/');
  EXPECT_EQ(e.TimeSeparator(), ':');
  EXPECT_EQ(e.CertCheck(), ccEnable);
  EXPECT_EQ(e.UpdateConnect(), wucNoConnect);
  EXPECT_EQ(e.UpdateUpdate(), wuuPromptOnce);
  EXPECT_EQ(e.VersionCheck(), vcUpdateOnly);
  EXPECT_FALSE(e.SignatureCheck());
  EXPECT_FALSE(e.Logging());
  EXPECT_EQ(e.TimeOut(), 0);
  EXPECT_EQ(e.ReceiveTimeOut(), 0);
  EXPECT_EQ(e.Utility(), nullptr);
  EXPECT_FALSE(e.PostUpdateInfo().Enabled());
  EXPECT_TRUE(e.LastURLEntry().Key().empty());
  EXPECT_EQ(e.LastURLEntry().RegRoot(), lurLOCALUSER);
  EXPECT_FALSE(e.LastURLEntry().Save());
  EXPECT_EQ(e.FileList().Count(), 0);
  EXPECT_FALSE(e.InProgress());
  EXPECT_FALSE(e.Cancelled());
  EXPECT_TRUE(e.UACEnabled());
}

TEST(ModelTest, VersionCannotBeAssigned) {
  TDizUvoded e;
  // SetVersion is accepted but has no effect: the version stays fixed.
  e.SetVersion("3.0");
  EXPECT_EQ(e.Version(), "2.4.2.0");
}

// The log name is held in two places: each engine's own property, and one process-wide value that
// the latest SetLogFileName or the latest construction overwrites.
TEST(ModelTest, LogFileNameIsProcessWide) {
  TDizUvoded first;
  TDizUvoded second;
  second.SetLogFileName("{APP}\\logs\\upd.log");
  EXPECT_EQ(ProcessLogFileName(), "{APP}\\logs\\upd.log");
  EXPECT_EQ(first.LogFileName(), "ZARUVAV.LOG");  // the engine's own property is unchanged
  TDizUvoded third;                               // construction assigns the default again
  EXPECT_EQ(ProcessLogFileName(), "ZARUVAV.LOG");
}

// CompletedSize sums the sizes of the items before the active one: active 2 gives 100 + 20 = 120.
// Any index at or below 0 gives 0, and any index past the end gives the full 123.
TEST(ModelTest, FileListSizesFollowActiveItem) {
  RecordingEngine e;
  TFileList& list = e.FileList();
  EXPECT_EQ(list.TotalSize(), 0);
  EXPECT_EQ(list.CompletedSize(), 0);
  for (int size : {100, 20, 3}) list.Add().SetFileSize(size);
  EXPECT_EQ(list.TotalSize(), 123);

  struct Case {
    int active;
    int64_t completed;
  } cases[] = {{-1, 0}, {0, 0}, {1, 100}, {2, 120}, {3, 123}, {7, 123}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.active);
    // The index is stored as given, even 7 with three items; only the sum is bounded by the list.
    e.SetActiveItem(c.active);
    EXPECT_EQ(list.ActiveItem(), c.active);
    EXPECT_EQ(list.CompletedSize(), c.completed);
  }

  // Sizes add up beyond 32 bits without wrapping.
  list.Add().SetFileSize(2147483647);
  list.Add().SetFileSize(2147483647);
  // Twice 2147483647 passes 2^31, so TotalSize must sum in 64 bits to reach 4294967417.
  EXPECT_EQ(list.TotalSize(), 123 + 2 * 2147483647ll);
}

// Insert(i) puts a new entry before position i, and Delete shifts later entries down. Indexes out
// of range throw std::out_of_range.
TEST(ModelTest, FileListInsertDeleteKeepOrder) {
  TFileList list;
  list.Add().SetDescription("a");
  list.Add().SetDescription("c");
  list.Insert(1).SetDescription("b");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(1).Description(), "b");
  EXPECT_EQ(list.Items(1).NewCheckSum(), -1);  // a new entry carries the entry defaults
  EXPECT_TRUE(list.Items(1).Preselect());
  list.Delete(0);
  EXPECT_EQ(list.Items(0).Description(), "b");
  EXPECT_EQ(list.Items(1).Description(), "c");
  EXPECT_THROW(list.Items(2), std::out_of_range);
  EXPECT_THROW(list.Insert(5), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// The engine and the utility point at each other, and whichever is destroyed first clears the
// other's pointer to it.
TEST(ModelTest, DestroyedUtilityIsCleared) {
  TDizUvoded e;
  {
    TDizUvodedUtility util;
    util.SetShowWindow(true);
    e.SetUtility(&util);
    EXPECT_EQ(e.Utility(), &util);
  }
  EXPECT_EQ(e.Utility(), nullptr);

  // The other way round: an engine destroyed first leaves the utility with no dangling link.
  TDizUvodedUtility util;
  {
    TDizUvoded shortLived;
    shortLived.SetUtility(&util);
  }
  TDizUvoded later;
  // This succeeds only because the destroyed shortLived left no link in util for this call to
  // reach.
  later.SetUtility(&util);
}

TEST(ModelTest, CancelledRunNeedsNoRestart) {
  RecordingEngine e;
  e.FRun.FAppClose = true;
  e.FRun.FAppCompsIncluded = true;
  // With FAppClose and FAppCompsIncluded both set, a restart is needed; a cancel turns that off.
  EXPECT_TRUE(e.AppNeedsRestart());
  e.Cancel();
  EXPECT_TRUE(e.Cancelled());
  EXPECT_FALSE(e.AppNeedsRestart());
}

// CheckCancel asks OnProgressCancel and copies its answer into the flag. Only a true answer makes
// a report, ident 964, whose text also reaches OnStatus.
TEST(ModelTest, CheckCancelReportsOnlyWhenCancelled) {
  RecordingEngine e;
  bool cancel = false;
  e.CheckCancel(cancel);  // no handler: nothing happens
  EXPECT_TRUE(e.reports.empty());

  bool answer = false;
  e.OnProgressCancel = [&](TDizUvoded&, bool& c) { c = answer; };
  e.CheckCancel(cancel);
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(e.reports.empty());

  std::string statusText;
  e.OnStatus = [&](TDizUvoded&, const std::string& s, int, int) { statusText = s; };
  answer = true;
  e.CheckCancel(cancel);
  EXPECT_TRUE(cancel);
  ASSERT_EQ(e.Idents(), std::vector<int>{964});
  EXPECT_EQ(statusText, "DizUvoded process cancelled");
}

// Progress always raises OnFileProgress. While the progress window is shown, it also sets the
// bar's range and position and shows the file's last path part.
TEST(ModelTest, FileProgressFillsTheWindowWhileItExists) {
  ScriptedUi ui;
  RecordingEngine e;
  e.SetUiServices(&ui);
  std::vector<std::string> events;
  e.OnFileProgress = [&](TDizUvoded&, const std::string& f, int pos, int size) {
    events.push_back(f + ":" + std::to_string(pos) + "/" + std::to_string(size));
  };

  e.ReportFileProgress("/srv/q/a.cab", 1, 2);  // no window yet: only the event
  e.OpenProgressForm();
  e.ShowProgressForm();
  // Only the part after the last slash, Quilvo2.ex_, appears in the window's text.
  e.ReportFileProgress("http://h/x/Quilvo2.ex_", 4096, 10000);
  e.CloseProgressForm();

  EXPECT_EQ(events,
            (std::vector<std::string>{"/srv/q/a.cab:1/2", "http://h/x/Quilvo2.ex_:4096/10000"}));
  EXPECT_EQ(ui.Calls(), (std::vector<std::string>{
                            "ProgressShow(Downloading...)",
                            "ProgressSet(0,10000,4096|Downloading : Quilvo2.ex_|Downloading...)",
                            "ProgressHide"}));
}

// Small events receive a reference that the handler may edit in place. Unassigned events leave it
// unchanged, and edits pile up in the order the events are raised.
TEST(ModelTest, SmallEventsPassTheirReferencesThrough) {
  TDizUvoded e;
  std::string params = "/a";
  e.DoSetAppParamBefore(params);  // unassigned: unchanged
  EXPECT_EQ(params, "/a");
  e.OnSetAppParamBefore = [](TDizUvoded&, std::string& p) { p += " /before"; };
  e.OnSetAppParamAfter = [](TDizUvoded&, std::string& p) { p += " /after"; };
  e.DoSetAppParamBefore(params);
  e.DoSetAppParamAfter(params);
  EXPECT_EQ(params, "/a /before /after");

  std::string downloaded;
  // CustomProcess passes the file name to OnFileDownloaded and does nothing when no handler is
  // set.
  e.CustomProcess("ignored without a handler");
  e.OnFileDownloaded = [&](TDizUvoded&, const std::string& f) { downloaded = f; };
  e.CustomProcess("/tmp/x.cab");
  EXPECT_EQ(downloaded, "/tmp/x.cab");
}

// Every step is reached through the virtual table: a descendant's step replaces the engine's.
TEST(ModelTest, DescendantStepsReplaceTheEngines) {
  // Custom overrides one prefix and passes the rest to the base. Calls made through the base
  // reference must still reach the overrides.
  struct Custom : TDizUvoded {
    void ConvertPrefix(const std::string& prefix, std::string& s) override {
      if (prefix == "SHARE") {
        s = "/srv/share";
        return;
      }
      TDizUvoded::ConvertPrefix(prefix, s);
    }
    std::string GetOSVersion() override { return "custom os"; }
  } custom;
  TDizUvoded& base = custom;
  EXPECT_EQ(base.ExpandPrefixes("{SHARE}\\x"), "/srv/share\\x");
  EXPECT_EQ(base.GetOSVersion(), "custom os");
}

}  // namespace
}  // namespace quilvo
