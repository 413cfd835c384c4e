// Writes the first-run default files base.dfl, rtu.dfl and mapping.dfl into
// the folder given as the only argument (the program folder of the build).
#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/shell/default_files.h"

namespace {

bool Write(const std::string& folder, const char* name, std::string_view data) {
  const std::string path = platform::JoinPath(folder, name);
  if (platform::WriteFileAtomic(path, data)) return true;
  std::fprintf(stderr, "make_default_files: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_files <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!platform::CreateFolder(folder)) {
    std::fprintf(stderr, "make_default_files: cannot create %s\n", folder.c_str());
    return 1;
  }
  auto base = std::make_unique<BaseRecord>();
  FillDefaultBaseRecord(*base);
  const bool ok =
      Write(folder, kDefaultBaseFile, std::string_view(reinterpret_cast<const char*>(base.get()), sizeof *base)) &&
      Write(folder, kDefaultRtuFile, DefaultRtuFileContents()) &&
      Write(folder, kDefaultMappingFile, DefaultMappingContents());
  return ok ? 0 : 1;
}
