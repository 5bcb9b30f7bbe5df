// Writes release packages for the updater's tests, including ones no sound
// packer would make (absolute paths, "..", links out).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarvel::desktop::testing {

// A symbolic link's target is relative to the link's folder, a hard link's to the archive's root.
// `mode` is ignored for folders, which get 0755.
struct PackageEntry {
  enum class Type { File, Folder, Symlink, Hardlink };
  std::string name;
  std::string content;  // a file's bytes, a link's target
  Type type = Type::File;
  int mode = 0644;
};

// Names and targets are handed to libarchive as given, without any check, so that refusals can be
// tested. The default is a gzip-compressed tar.
inline void write_package(const std::filesystem::path& path, const std::vector<PackageEntry>& entries,
                          bool zip = false) {
  std::filesystem::create_directories(path.parent_path());
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  }
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_perm(en, e.type == PackageEntry::Type::Folder ? 0755 : e.mode);
    switch (e.type) {
      case PackageEntry::Type::File:
        archive_entry_set_filetype(en, AE_IFREG);
        // The size goes into the header, so it has to be set before the header is written.
        archive_entry_set_size(en, static_cast<la_int64_t>(e.content.size()));
        break;
      case PackageEntry::Type::Folder: archive_entry_set_filetype(en, AE_IFDIR); break;
      case PackageEntry::Type::Symlink:
        archive_entry_set_filetype(en, AE_IFLNK);
        archive_entry_set_symlink(en, e.content.c_str());
        break;
      case PackageEntry::Type::Hardlink:
        // A hard link is a regular entry with a target and no data of its own, so no size is set
        // and the data step below passes it by.
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_hardlink(en, e.content.c_str());
        break;
    }
    archive_write_header(a, en);
    if (e.type == PackageEntry::Type::File) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  // Closing writes out the archive's end, so the package can be read only after this.
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace quarvel::desktop::testing
