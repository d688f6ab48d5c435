// Building a release folder from a control-file skeleton: what `quilvo-publish build` does.
//
// The maker writes the skeleton by hand: the descriptive keys (descr, actions, application
// keys, each [fileN]'s url or file name, targetdir, localversion, flags). The builder fills in
// what must agree with the real files, computed with the engine's own code:
//
//   [fileN]   newversion (the file's version block, when it has one), newsize, newchecksum
//             (the engine's checksum: its byte sum, or the CRC-32 variant for hosts that set
//             UseCRC32), date and time (the file's modification time; only for an entry
//             without localversion, since with one the engine would decide by dates alone),
//             filesize (of what is downloaded) and sha256 (of what is downloaded); url gets
//             the base address
//   [update]  newversion, newsize and newchecksum of its localversion file ({APP}\name is
//             name in the source folder, or name_NEW when the program is published as the
//             copy that replaces it), serial, and on request expires and rollout
//   [whatsnew*], [eula*]  sha256 of the text, url from the base address
//
// An entry with compressed=1 and a name ending in "_" (data.tx_) is the SZDD form of the one
// file in the source folder whose name differs only in that last character (data.txt); one
// ending in ".cab" is that cabinet of the source folder when there is one, else a cabinet
// written of every file below the folder of its name ("reports.cab" of reports/), and only
// its filesize and sha256 are filled in (what its entries are compared by is the
// skeleton's). Every other entry is its own file of the source folder.
//
// With previousDir, a plain entry whose file differs from the one of the same name there gets
// a patch from that version (packtools' zstd patch-from form, "NAME.PAT" beside the file) and
// the keys that offer it: patch (its address), patchfrom (the SHA-256 of the previous file),
// patchsize and patchsha256. An engine that applies patches fetches it instead of the whole
// file when the installed file is exactly the previous one; every other client fetches the
// whole file as before.
//
// The output folder is built beside its final place and renamed into it only when complete,
// so a failed build leaves the folder as it was. Any static web or FTP server can serve it as
// it is. One thread.
#pragma once

#include <optional>
#include <string>

namespace quilvo::publish {

struct BuildOptions {
  std::string skeleton;   // the control-file skeleton; its name is the control file's name
  std::string fromDir;    // the release's files
  std::string outDir;     // the folder to serve
  std::string baseUrl;    // prefixed to bare file names ("https://host/updates")
  std::string secretKey;  // signs the control file (".minisig" beside it) when set
  std::optional<long long> serial;  // default: the time of the build in seconds
  std::string expires;              // written as is (ISO 8601, UTC) when set
  std::optional<int> rollout;       // percentage
  bool crc32 = false;               // newchecksum in the CRC-32 variant instead of the byte sum
  // The files of the release installed before: each plain file that differs from its
  // namesake there also gets a patch from that version (see below).
  std::string previousDir;
};

// Builds the release. False with the reason in *error, naming the file and, for the
// skeleton, the line ("quilvo.inf:12: [file2] names data.tx_, but ... ").
[[nodiscard]] bool BuildRelease(const BuildOptions& options, std::string* error);

}  // namespace quilvo::publish
