// The what's-new and licence texts a control file names: fetching them and letting the user
// (or the host, through an event) accept or decline them.

#include "engine/control_file.h"
#include "engine/engine_internal.h"
#include "engine/status_codes.h"
#include "platform/files.h"
#include "platform/text_codec.h"

namespace quilvo {

namespace {

// The text as a list of lines, decoded by its byte-order mark.
TStringList LinesOf(const TMemoryStream& ms) {
  // Decoding by DecodeStreamText lets a byte-order mark or the bytes themselves pick the encoding
  // before the text is split into lines.
  TStringList list;
  list.SetText(DecodeStreamText(ms));
  return list;
}

// The raw, undecoded bytes for the dialogs, which get the content as fetched, rich text included.
std::string ContentOf(const TMemoryStream& ms) {
  return std::string(ms.View());
}

}  // namespace

// Compares at most the first five bytes, ignoring ASCII case, with the rich-text header, so a
// shorter stream never matches. The position is left at 0 either way, so later reads see the whole
// text.
bool TDizUvoded::IsRTF(TMemoryStream& ms) {
  ms.SetPosition(0);
  char head[5] = {};
  const size_t n = ms.Read(head, sizeof head);
  ms.SetPosition(0);
  return platform::StartsWithIgnoreAsciiCase(std::string_view(head, n), "{\\rtf");
}

// Set by DownloadStream when a fetched text fails its hash check; a failed fetch or read leaves it
// unchanged.
bool TDizUvoded::TextRefused() const {
  return m_in->m_textRefused;
}

// Returns null when the fetch, the hash check or the read fails. The scratch copy is deleted on
// every path after the fetch, and a returned stream holds the bytes with its position at 0.
std::unique_ptr<TMemoryStream> TDizUvoded::Internal::DownloadStream(const std::string& url,
                                                                    const std::string& section) {
  const std::string folder = e.WinTempDir();
  if (!FetchScratch(url, folder)) return nullptr;
  const std::string local = folder + e.URLtoFile(url);
  if (!e.PublicKeys().empty()) {
    // What the user is asked to read and accept is what the maker signed, or nothing.
    if (!DownloadMatchesItsHash(ControlDocument().ReadString(section, "sha256"), local)) {
      platform::DeleteFile(local);
      m_textRefused = true;
      return nullptr;
    }
  }
  std::string bytes;
  const bool read = platform::ReadWholeFile(local, bytes);
  platform::DeleteFile(local);
  if (!read) return nullptr;
  auto ms = std::make_unique<TMemoryStream>();
  ms->Write(bytes);
  ms->SetPosition(0);
  return ms;
}

std::unique_ptr<TMemoryStream> TDizUvoded::GetWhatsNewStream() {
  const IniDocument& doc = m_in->ControlDocument();
  const std::string section = "whatsnew" + LanguageID();
  // The hash check still reads the sha256 of this section, whatever address the handler leaves in
  // url.
  std::string url = doc.ReadString(section, "file");
  // When no file is named for this language, there is no text and no status report.
  if (url.empty()) return nullptr;
  if (OnBeforeFileDownload) {
    const std::string description = url;
    OnBeforeFileDownload(*this, 0, description, url);
  }
  ReportStatus(kStatusWhatsNewInstruction, "", status_code::kWhatsNew, 0);
  return m_in->DownloadStream(url, section);
}

std::unique_ptr<TStringList> TDizUvoded::GetWhatsNew() {
  std::unique_ptr<TMemoryStream> ms = GetWhatsNewStream();
  if (!ms) return nullptr;
  return std::make_unique<TStringList>(LinesOf(*ms));
}

std::unique_ptr<TMemoryStream> TDizUvoded::GetEULAStream() {
  const IniDocument& doc = m_in->ControlDocument();
  const std::string section = "eula" + LanguageID();
  const std::string url = doc.ReadString(section, "file");
  if (url.empty()) return nullptr;
  ReportStatus(kStatusLicenseInstruction, "", status_code::kLicence, 0);
  return m_in->DownloadStream(url, section);
}

std::unique_ptr<TStringList> TDizUvoded::GetEULA() {
  std::unique_ptr<TMemoryStream> ms = GetEULAStream();
  if (!ms) return nullptr;
  return std::make_unique<TStringList>(LinesOf(*ms));
}

int TDizUvoded::WhatsNewDialog(TMemoryStream& ms) {
  const bool rtf = IsRTF(ms);
  // Plain text goes to the handler alone, and no dialog is shown. Its res starts at 1, meaning
  // accept, so a handler that leaves it unchanged lets the update go on. Rich text skips the
  // handler and shows the dialog.
  if (OnDownloadedWhatsNew && !rtf) {
    TStringList lines = LinesOf(ms);
    int res = 1;
    OnDownloadedWhatsNew(*this, lines, res);
    return res != 1 ? -1 : 0;
  }
  const IniDocument& doc = m_in->ControlDocument();
  TextDialogRequest request;
  request.caption = doc.ReadString("whatsnew", "caption");
  // An empty value in the control file also falls back to the built-in caption.
  if (request.caption.empty()) request.caption = "What's new";
  request.okCaption = doc.ReadString("whatsnew", "okbtn", "Ok");
  request.cancelCaption = doc.ReadString("whatsnew", "cancelbtn", "Cancel");
  request.rtf = rtf;
  request.content = ContentOf(ms);
  if (Ui().ShowWhatsNew(request) != 0) {
    ReportStatus(kStatusWhatsNewNotAccepted, "", status_code::kTextNotAccepted, 0);
    return -1;
  }
  return 0;
}

int TDizUvoded::EULADialog(TMemoryStream& ms) {
  const bool rtf = IsRTF(ms);
  int noted = 0;
  // The handler sees the lines of both plain and rich text. For rich text its verdict is final;
  // for plain text the dialog is still shown afterwards.
  if (OnDownloadedEULA) {
    TStringList lines = LinesOf(ms);
    // The handler must accept explicitly: a licence is never taken as read by default.
    int res = 0;
    OnDownloadedEULA(*this, lines, res);
    if (res != 1) noted = -1;
    if (rtf) return noted;
  }
  const IniDocument& doc = m_in->ControlDocument();
  TextDialogRequest request;
  request.caption = doc.ReadString("eula", "caption");
  request.okCaption = doc.ReadString("eula", "okbtn", "Ok");
  request.acceptCaption = doc.ReadString("eula", "accept", "I accept");
  request.notAcceptCaption = doc.ReadString("eula", "notaccept", "I do not accept");
  request.rtf = rtf;
  request.content = ContentOf(ms);
  // A refusal in the dialog gives -1 at once. An accepted dialog still returns -1 when the handler
  // had declined.
  if (Ui().ShowEULA(request) != 0) return -1;
  return noted;
}

}  // namespace quilvo
