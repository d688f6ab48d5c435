// Reads a control file the way the engine does and prints what it finds: the update,
// application, action and what's-new values and every file entry with its expanded paths.
//
// Usage: quilvo_demo_read <control file>

#include <cstdio>
#include <string>

#include "engine/control_file.h"
#include "engine/dizuvoded.h"
#include "platform/datetime.h"
#include "platform/paths.h"

namespace {

using quilvo::IniDocument;
using quilvo::TDizUvoded;

// Line breaks of multi-line texts shown as " / " so each value stays on one line.
std::string OneLine(const std::string& s) {
  std::string out;
  // Only '\r' is replaced by " / " and a '\n' passes through unchanged. For example, "a\rb" prints
  // as "a / b".
  for (char c : s) out += (c == '\r') ? std::string(" / ") : std::string(1, c);
  return out;
}

void Show(const char* name, const std::string& value) {
  // Names are padded to 16 columns so values line up, and an empty value prints as "(empty)"
  // rather than a blank.
  std::printf("  %-16s %s\n", name, value.empty() ? "(empty)" : value.c_str());
}

void ShowPath(const char* name, const std::string& value) {
  // Empty paths go through Show to get the "(empty)" marker instead of being handed to NativePath.
  if (value.empty()) {
    Show(name, value);
    return;
  }
  std::printf("  %-16s %s\n", name, quilvo::platform::NativePath(value).c_str());
}

const char* YesNo(bool b) { return b ? "yes" : "no"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <control file>\n", argv[0]);
    return 2;
  }
  TDizUvoded engine;
  // The argument becomes the URL of a fileUpdate engine, so GetControlFileURL gives the location
  // that IniDocument::Load reads from disk.
  engine.SetUpdateType(quilvo::fileUpdate);
  engine.SetURL(argv[1]);

  const std::string location = engine.GetControlFileURL();
  IniDocument doc;
  std::string error;
  if (!IniDocument::Load(location, doc, &error)) {
    // A load failure exits with 1 and prints Load's error text, while a wrong argument count exits
    // with 2.
    std::fprintf(stderr, "cannot read the control file: %s\n", error.c_str());
    return 1;
  }
  std::printf("Control file %s\n", location.c_str());
  // {APP} is shown as the normalized folder that contains the program path reported by the
  // engine's environment.
  std::printf("Program folder {APP} = %s\n\n",
              TDizUvoded::NormalizeFolder(quilvo::platform::ExtractFileDir(
                  engine.Env().ProgramPath())).c_str());

  // The signature must equal engine.Signature() exactly. A mismatch is only reported, and the rest
  // of the file is still printed.
  const bool signatureOk = doc.ReadString("update", "signature") == engine.Signature();
  std::printf("[update]\n");
  Show("signature", doc.ReadString("update", "signature") +
                        (signatureOk ? "  (matches)" : "  (does not match)"));
  Show("descr", OneLine(doc.ReadMultiLine("update", "descr")));
  Show("date", doc.ReadString("update", "date"));
  Show("time", doc.ReadString("update", "time"));
  ShowPath("localversion", engine.ReadPathKey(doc, "update", "localversion"));
  Show("newversion", doc.ReadString("update", "newversion"));
  // Absent keys print their read defaults: 0 for newsize and -1 for newchecksum.
  Show("newsize", std::to_string(doc.ReadInteger("update", "newsize", 0)));
  Show("newchecksum", std::to_string(doc.ReadInteger("update", "newchecksum", -1)));

  const std::string appname = engine.ReadPathKey(doc, "application", "appname");
  std::printf("\n[application]\n");
  // appupdate shows "yes" only when the flag is set and appname is non-empty, so a flag without a
  // program prints "no".
  Show("appupdate", YesNo(doc.ReadFlag("application", "appupdate") && !appname.empty()));
  ShowPath("appname", appname);
  Show("appparam", doc.ReadString("application", "appparam"));
  ShowPath("appcomps", engine.ReadPathKey(doc, "application", "appcomps"));
  Show("silentrestart", YesNo(doc.ReadFlag("application", "silentrestart")));

  std::printf("\n[action]\n");
  Show("msg", OneLine(doc.ReadMultiLine("action", "msg")));
  ShowPath("htmldlg", engine.ReadPathKey(doc, "action", "htmldlg"));
  ShowPath("runbefore", engine.ReadPathKey(doc, "action", "runbefore"));
  Show("runbeforeparam", doc.ReadString("action", "runbeforeparam"));
  ShowPath("showURL", engine.ReadPathKey(doc, "action", "showURL"));
  Show("query", OneLine(doc.ReadMultiLine("action", "query")));
  Show("updateURL", doc.ReadString("action", "updateURL"));
  ShowPath("runafter", engine.ReadPathKey(doc, "action", "runafter"));
  Show("runafterparam", doc.ReadString("action", "runafterparam"));

  // The file key is read from the section named whatsnew followed by LanguageID(), while the
  // caption and the button labels come from the plain whatsnew section with defaults "Ok" and
  // "Cancel".
  const std::string wn = "whatsnew" + engine.LanguageID();
  std::printf("\n[%s]\n", wn.c_str());
  Show("file", doc.ReadString(wn, "file"));
  Show("caption", doc.ReadString("whatsnew", "caption"));
  Show("okbtn", doc.ReadString("whatsnew", "okbtn", "Ok"));
  Show("cancelbtn", doc.ReadString("whatsnew", "cancelbtn", "Cancel"));

  engine.ReadFileEntries(doc);
  const quilvo::TFileList& files = engine.FileList();
  // TotalSize is cast to long long to match the %lld format.
  std::printf("\n[files] count=%d, total download %lld bytes\n", files.Count(),
              static_cast<long long>(files.TotalSize()));
  for (int i = 0; i < files.Count(); ++i) {
    const quilvo::TFileDescription& f = files.Items(i);
    // Entries are labelled by list position counting from 1, so index 0 prints as [file1].
    std::printf("\n[file%d] %s\n", i + 1, f.Description().c_str());
    ShowPath("url", f.URL());
    ShowPath("localversion", f.LocalVersion());
    ShowPath("targetdir", f.TargetDir());
    Show("newversion", f.NewVersion());
    Show("newsize", std::to_string(f.NewSize()));
    Show("newchecksum", std::to_string(f.NewCheckSum()));
    // Date and time are joined with a space, so when both are missing the value is " ", not empty,
    // and prints blank instead of "(empty)".
    Show("date time", f.NewDate() + " " + f.NewTime());
    Show("compressed", YesNo(f.Compressed()));
    Show("filesize", std::to_string(f.FileSize()));
    Show("mandatory", YesNo(f.Mandatory()));
    Show("preselect", YesNo(f.Preselect()));
    Show("hidden", YesNo(f.Hidden()));
  }
  return 0;
}
