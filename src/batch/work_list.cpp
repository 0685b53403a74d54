// SPDX-License-Identifier: MIT
#include "batch/work_list.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace quib::batch {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& name, const std::string& reason) { return name + ": " + reason; }

class Lister {
 public:
  Lister(const Settings& settings, WorkList& list) : settings_(settings), list_(list) {
    struct stat st {};
    if (!settings.out_dir.empty() && stat(settings.out_dir.c_str(), &st) == 0)
      out_dir_id_ = FileId{st.st_dev, st.st_ino};
  }

  // Adds an input named on the command line.
  void add_named(const std::string& name) {
    struct stat st {};
    if ((name == "-" ? fstat(STDIN_FILENO, &st) : stat(name.c_str(), &st)) != 0) {
      list_.failures.push_back(failure(name == "-" ? "standard input" : name, std::strerror(errno)));
      return;
    }
    if (settings_.out_dir.empty() && S_ISDIR(st.st_mode)) {
      list_.failures.push_back(
          failure(name, "a folder: to convert the documents in it, give an output folder (-d DIR)"));
    } else if (settings_.out_dir.empty()) {
      add_file(name, st, settings_.output.empty() ? "-" : settings_.output);
    } else if (S_ISDIR(st.st_mode)) {
      walk(name, fs::path());
    } else {
      add_file(name, st, fs::path(name).filename());
    }
  }

 private:
  // The files of `folder` (the folder `top` named on the command line, and
  // `rel` under it), in the order of their names.
  void walk(const fs::path& top, const fs::path& rel) {
    fs::path folder = top / rel;
    if (rel.empty()) folder = top;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) {
      list_.failures.push_back(failure(folder.string(), ec.message()));
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      fs::path path = folder / name;
      struct stat st {};
      struct stat link {};
      if (stat(path.c_str(), &st) != 0) {
        list_.failures.push_back(failure(path.string(), std::strerror(errno)));
      } else if (S_ISDIR(st.st_mode)) {
        bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (name.starts_with('.')) {
          list_.skipped.push_back(path.string() + "/");
        } else if (!is_link && FileId{st.st_dev, st.st_ino} != out_dir_id_) {
          walk(top, rel / name);
        }
      } else if (S_ISREG(st.st_mode)) {
        if (takes((rel / name).string()))
          add_file(path.string(), st, rel / name);
        else
          list_.skipped.push_back(path.string());
      }
    }
  }

  // Whether the walk takes the file `rel` below a folder.
  bool takes(const std::string& rel) const {
    std::string_view name = rel;
    if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.starts_with('.') || name.starts_with("~$")) return false;
    // Markdown is written, not read: a folder's .md files are no inputs.
    std::optional<Format> named = format_from_name(name);
    if (!settings_.all && (!named || *named == Format::markdown)) return false;
    auto matches = [&](const std::string& glob) { return fnmatch(glob.c_str(), rel.c_str(), 0) == 0; };
    if (!settings_.include.empty() && std::none_of(settings_.include.begin(), settings_.include.end(), matches))
      return false;
    return std::none_of(settings_.exclude.begin(), settings_.exclude.end(), matches);
  }

  // The file an output path stands for: the file itself where it exists,
  // else the nearest folder of the path that exists, with the rest of the
  // path below it.
  // Folders are looked up once for all their files, as the listing makes
  // none: a file whose folder does not exist does not either.
  std::pair<FileId, std::string> identity(const fs::path& output) {
    if (!output.has_relative_path() || !output.has_parent_path()) return identity_of(output);
    struct stat st {};
    fs::path parent = output.parent_path();
    auto found = folders_.find(parent.native());
    if (found == folders_.end()) found = folders_.emplace(parent.native(), identity_of(parent)).first;
    const auto& [id, rest] = found->second;
    std::string name = output.filename().string();
    if (rest.empty() && stat(output.c_str(), &st) == 0) return {FileId{st.st_dev, st.st_ino}, {}};
    return {id, rest.empty() ? name : rest + "/" + name};
  }

  static std::pair<FileId, std::string> identity_of(const fs::path& output) {
    fs::path known = output;
    std::string rest;
    struct stat st {};
    while (stat(known.c_str(), &st) != 0 && known.has_relative_path() && known.has_parent_path()) {
      rest = known.filename().string() + (rest.empty() ? "" : "/") + rest;
      known = known.parent_path();
    }
    if (!known.has_parent_path() && stat(known.c_str(), &st) != 0) stat(".", &st);
    return {FileId{st.st_dev, st.st_ino}, rest};
  }

  // `output` is the output's name, or under -d the input's path below the
  // folder it was found in (or its name), the extension still its own.
  void add_file(const std::string& input, const struct stat& st, fs::path output) {
    // An input is one even when it gets no output of its own, so that
    // another input's output is not written over it.
    list_.input_ids.insert(FileId{st.st_dev, st.st_ino});
    std::string below;
    if (!settings_.out_dir.empty()) {
      // Not lexically normal: "L/.." is the folder above where the link L
      // points, as the system finds it, which is also where the walk's stat
      // of the output folder looks.
      output.replace_extension(output_extension(settings_.to));
      below = output.string();
      output = fs::path(settings_.out_dir) / output;
    }
    std::string out = output.string();
    if (out != "-") {
      auto [taken, fresh] = outputs_.emplace(out, input);
      if (!fresh) {
        list_.failures.push_back(failure(input, "its output " + out + " is already the output of " + taken->second));
        return;
      }
      auto [same, new_file] = files_.emplace(identity(output), out);
      if (!new_file) {
        outputs_.erase(out);
        list_.failures.push_back(failure(
            input, "its output " + out + " is the file " + same->second + ", the output of " + outputs_[same->second]));
        return;
      }
    }
    std::uint64_t size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    list_.items.push_back(Item{input, out, below, size});
    list_.total_bytes += size;
  }

  const Settings& settings_;
  WorkList& list_;
  std::optional<FileId> out_dir_id_;
  std::map<std::string, std::string> outputs_;                     // output name -> the input that takes it
  std::map<std::pair<FileId, std::string>, std::string> files_;    // the file of an output -> its name
  std::map<std::string, std::pair<FileId, std::string>> folders_;  // a folder of outputs -> its identity
};

}  // namespace

const char* output_extension(Format to) {
  switch (to) {
    case Format::rtf: return ".rtf";
    case Format::html: return ".html";
    case Format::text: return ".txt";
    case Format::markdown: return ".md";
  }
  return "";
}

WorkList make_work_list(const Settings& settings) {
  WorkList list;
  Lister lister(settings, list);
  for (const std::string& name : settings.inputs) lister.add_named(name);
  return list;
}

}  // namespace quib::batch
