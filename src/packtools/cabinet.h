// Extraction of cabinet files (".CAB": stored, MSZIP, LZX and Quantum folders).
//
// Callers: the engine's file installation, URL retrieval when asked to uncompress, and the
// restart helper. Each call sets up its own decoder and I/O state, so any number of
// extractions may run at once on different threads.
#pragma once

#include <string>

namespace quilvo::packtools {

// The two results of ExtractCabinet.
inline constexpr int kCabinetExtracted = 0;
inline constexpr int kCabinetFailed = -1;

// Extracts every entry of the cabinet at cabinetPath under destFolder and returns
// kCabinetExtracted when all of them came out, kCabinetFailed otherwise, with the reason in
// *error ("cabinet /d/x.cab: not a file of this format", "open /d/x.cab: No such file or
// directory", ...).
//
// - destFolder names a folder, with or without a trailing separator; "" is the working
//   directory. It and the folders in entry names ("a\b\c.txt") are created as needed.
// - Each entry gets its stored DOS date and time, read as local time, as its modification
//   time; an entry with neither gets the time of extraction. Attributes are not applied: an
//   entry that replaces a regular file keeps that file's permission bits (a program stays
//   executable), a new one gets 0666 less the umask.
// - An entry name that would leave the destination (a ".." part, an absolute path, a drive
//   name), or whose folders pass through a symbolic link below the destination, fails the
//   whole cabinet before anything is written. destFolder itself may be a link. Folders are
//   entered without following links, so a link planted during the extraction fails the entry
//   instead of being written through; an existing link in an entry's own place is replaced.
// - A cabinet whose entries add up to more than the free space of the destination's file
//   system fails before anything is written ("not enough free space in ...").
// - Each entry is written under a temporary name and renamed over any file of its name only
//   when complete, so a corrupt or truncated cabinet never leaves a partial file under a real
//   name, and the older file stays. Entries completed before a failure stay on disk.
// - Temporary files that an extraction killed earlier left in the entries' folders are
//   removed first (RemoveStaleTempFiles: never one that a live writer holds).
// - A missing file fails without touching the decoder; a file that is not a cabinet writes
//   nothing. The cabinet itself is never deleted.
[[nodiscard]] int ExtractCabinet(const std::string& cabinetPath, const std::string& destFolder,
                                 std::string* error = nullptr);

}  // namespace quilvo::packtools
