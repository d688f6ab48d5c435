// szdd_compress: writes the SZDD form of a file.
//
//   szdd_compress [-c CHAR | -n] INPUT [OUTPUT]
//
// Without OUTPUT the compressed file is INPUT with the last character of its extension
// replaced by "_" (tool.exe -> tool.ex_), and that character goes into the header so the
// expander can restore the name. -c stores CHAR instead; -n stores none.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "szdd_compress.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: szdd_compress [-c CHAR | -n] INPUT [OUTPUT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<char> stored;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
    if (std::strcmp(argv[arg], "-n") == 0) {
      stored = '\0';
    } else if (std::strcmp(argv[arg], "-c") == 0 && arg + 1 < argc &&
               std::strlen(argv[arg + 1]) == 1) {
      stored = argv[++arg][0];
    } else {
      return Usage();
    }
  }
  if (argc - arg < 1 || argc - arg > 2) return Usage();
  const std::string input = argv[arg];
  std::string output = argc - arg == 2 ? argv[arg + 1] : "";

  const std::string leaf = quilvo::platform::ExtractFileName(input);
  const size_t dot = leaf.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot + 1 < leaf.size();
  if (output.empty()) {
    if (!hasExtension) {
      std::fprintf(stderr, "szdd_compress: %s has no extension to shorten; name an OUTPUT\n",
                   input.c_str());
      return 2;
    }
    output = input.substr(0, input.size() - 1) + "_";
  }
  if (!stored) stored = hasExtension ? input.back() : '\0';

  std::string error;
  if (!quilvo::SzddCompressFile(input, output, *stored, &error)) {
    std::fprintf(stderr, "szdd_compress: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
