// Container saves against every kind of target: the status, what is on disk
// afterwards, and that no temporary is left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "frame/lifecycle.h"
#include "platform/platform.h"
#include "platform/seams.h"
#include "support/files.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
namespace fs = std::filesystem;
using plat::seam::SaveStep;

using zrtest::ReadText;
using zrtest::WriteText;
// Saves one container to many kinds of target and checks the status, the file and the folder
// around it. Each Target describes how to make its path, which step of the save should fail and
// what must hold afterwards. SetUp saves a reference file whose bytes stand for a correct save,
// and Run takes each target through a folder of its own: make, list the names, save, compare. The
// list is taken before the save, so a stray temporary or a lost neighbour shows up as a
// difference.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}
// Looks at the owner's write bit alone, which is enough because MakeReadOnly changes all three
// together.
bool ReadOnly(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}
void MakeReadOnly(const std::string& path, bool on) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  on ? fs::perm_options::remove : fs::perm_options::add);
}

// Shared by the two functions of one target: make opens the file and check closes it once the save
// has been refused.
plat::FileHandle held = 0;

// New means the bytes of the reference file, Old the bytes from before the save. Untouched skips
// the content check for folders, devices and pipes; reading a pipe without a writer would block.
enum class After { New, Old, Empty, NoFile, Untouched };

struct Target {
  std::string name;  // for the failure messages
  // Makes the target in folder and returns the path to save to; "" when the
  // case does not apply to this build.
  std::function<std::string(const fs::path& folder)> make;
  StatusCode status;
  After after;
  // Further checks on the folder afterwards; the names it must then hold are
  // the folder's names before the save, plus the target for a new file.
  std::function<void(const std::string& path)> check = nullptr;
  // A failed Open or Rename is reported as ST_FILE_OPEN, a failed Write or Flush as ST_FILE_READ.
  // In each case the file from before must survive, or no file may appear.
  SaveStep fail = SaveStep::None;
  // Saving container 0 succeeds and leaves an empty file, yet a read-only target still refuses it.
  bool empty = false;  // save with container 0
};

class SaveTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    zr::LibraryShutdown();
    zr::LibraryStartup();
    ASSERT_EQ(zrv2_CreateSilo("cam", 5, 0, 2, &id_), ST_OK);
    std::string content(5000, 'n');
    ASSERT_EQ(zrv2_ReplaceData(id_, 5, content.data(), int32_t(content.size()), 1, -1), ST_OK);
    std::string ref = ref_.File("ref.slo");
    // Saved in a folder of its own, so that the reference never appears among the names a target
    // is checked for.
    ASSERT_EQ(zrv2_SaveSiloFile(id_, 5, ref.c_str()), ST_OK);
    new_ = ReadText(ref);
  }
  void TearDown() override {
    // Clears failures still armed when a test ended early, so they cannot reach the next one.
    plat::seam::ResetAll();
    zrv2_ReleaseSilo(id_);
  }
  void Run(const std::vector<Target>& targets) {
    for (const Target& t : targets) {
      SCOPED_TRACE(t.name);
      zrtest::TempDir dir;
      std::string path = t.make(dir.Path());
      // A target that does not apply is skipped before anything is saved or compared.
      if (path.empty()) continue;
      std::set<std::string> before = Names(dir.Path());
      std::error_code ec;
      // A dangling link counts as not existing, because the file it leads to is yet to be made.
      bool existed = fs::exists(path, ec);  // through a link
      std::string old = fs::is_regular_file(path, ec) ? ReadText(path) : "";
      // Armed only around the save, so that the test's own file work before and after it is not
      // hit.
      plat::seam::FailSaveStep(t.fail);
      EXPECT_EQ(zrv2_SaveSiloFile(t.empty ? 0 : id_, 5, path.c_str()), t.status);
      plat::seam::FailSaveStep(SaveStep::None);
      switch (t.after) {
        case After::New: EXPECT_EQ(ReadText(path), new_); break;
        case After::Old: EXPECT_EQ(ReadText(path), old); break;
        // The type is checked first, since empty text alone would not prove that a file is there.
        case After::Empty: EXPECT_TRUE(fs::is_regular_file(path, ec) && ReadText(path).empty()); break;
        // Looks at the path itself without following links, so even a leftover dangling link would
        // be noticed.
        case After::NoFile: EXPECT_FALSE(fs::exists(fs::symlink_status(path, ec))); break;
        case After::Untouched: break;
      }
      // Nothing beside it: the folder holds what it held (less what a killed
      // save left), and the file made, where a link leads.
      std::set<std::string> want;
      // A temporary left by an earlier save is expected to be gone, so its name is dropped from
      // the list.
      for (const std::string& n : before)
        if (n.rfind(".zv2~", 0) != 0) want.insert(n);
      // Follows links and accepts a path that does not exist yet. For link.slo leading to made.slo
      // it gives made.slo, the name that must be new in the folder. A file made in a subfolder
      // adds nothing here, as the list covers only the top level. The folder is made canonical as
      // well, because it may itself be reached through a link.
      fs::path made = fs::weakly_canonical(path, ec);
      if (!existed && t.after != After::NoFile && made.parent_path() == fs::canonical(dir.Path()))
        want.insert(made.filename().string());
      EXPECT_EQ(Names(dir.Path()), want);
      // Has to run before write permission is restored below, since some checks ask whether the
      // file is still read-only.
      if (t.check) t.check(path);
      // Windows does not delete read-only files, which would keep the temporary folder alive. The
      // test for a regular file keeps the permissions of devices such as /dev/null out of it.
      if (fs::exists(path, ec) && fs::is_regular_file(path, ec)) MakeReadOnly(path, false);
    }
  }
  SiloId id_ = 0;
  std::string new_;
  zrtest::TempDir ref_;
};

std::string Existing(const fs::path& folder, const std::string& name = "cam.slo") {
  std::string p = (folder / name).string();
  // The text must differ from a saved container, or Old and New could not be told apart.
  WriteText(p, "the previous container file");
  return p;
}

// A path of exactly length characters ending in a name of nameLength.
std::string OfLength(const fs::path& folder, size_t length, size_t nameLength, bool existing) {
  std::string base = folder.string();
  // Two separators are taken off along with the folder and the name: length 200, a folder of 30
  // and a name of 12 leave 156 characters of padding. The subtraction is unsigned, so the folder
  // must be short: at most 157 characters for length 200 with a name of 40.
  size_t pad = length - base.size() - 2 - nameLength;
  fs::path sub = folder / std::string(pad, 'd');
  fs::create_directories(sub);
  std::string p = (sub / std::string(nameLength, 'f')).string();
  EXPECT_EQ(p.size(), length);
  if (existing) WriteText(p, "old");
  return p;
}

TEST_F(SaveTargets, EachTargetAsTheDirectCreateWouldTakeIt) {
  std::vector<Target> targets = {
      {"new file", [](const fs::path& d) { return (d / "cam.slo").string(); }, ST_OK, After::New},
      {"existing file", [](const fs::path& d) { return Existing(d); }, ST_OK, After::New},
      {"empty save over a file", [](const fs::path& d) { return Existing(d); }, ST_OK, After::Empty, nullptr,
       SaveStep::None, true},
      {"a temporary left by a killed save is taken up",
       [](const fs::path& d) {
         // One more than the name length, for the terminator.
         char temp[plat::kSaveTempNameLength + 1];
#if defined(_WIN32)
         // The temporary's name is derived from the target's, here of 7 characters, so a later
         // save to the same file arrives at the same name and finds the leftover. Upper case must
         // lead to the same name as cam.slo on Windows.
         plat::SaveTempName("CAM.SLO", 7, true, temp);  // names ignore case here
#else
         plat::SaveTempName("cam.slo", 7, false, temp);
#endif
         // Far longer than the 5000 bytes of content, so a save that reused the file without
         // cutting it would leave a tail of 'x' behind.
         WriteText((d / temp).string(), std::string(100000, 'x'));
         return Existing(d);
       },
       ST_OK, After::New,
       [](const std::string& p) { EXPECT_EQ(Names(fs::path(p).parent_path()), std::set<std::string>{"cam.slo"}); }},
      {"a file bearing the old temporary's name stays",
       [](const fs::path& d) {
         // This name does not begin with ".zv2~", so Run expects it to be there after the save.
         WriteText((d / "cam.slo.zv2-new").string(), "someone's own file");
         return Existing(d);
       },
       ST_OK, After::New,
       [](const std::string& p) { EXPECT_EQ(ReadText(p + ".zv2-new"), "someone's own file"); }},
      {"read-only file",
       [](const fs::path& d) {
         std::string p = Existing(d);
         // On POSIX a rename needs write access to the folder and not to the file it replaces, so
         // the refusal cannot be left to the rename.
         MakeReadOnly(p, true);
         return p;
       },
       ST_FILE_OPEN, After::Old, [](const std::string& p) { EXPECT_TRUE(ReadOnly(p)); }},
      {"read-only file, empty save",
       [](const fs::path& d) {
         std::string p = Existing(d);
         MakeReadOnly(p, true);
         return p;
       },
       ST_FILE_OPEN, After::Old, nullptr, SaveStep::None, true},
      {"file held open by a handle",
       [](const fs::path& d) {
         std::string p = Existing(d);
         // The handle stays open during the save, and the previous content must still be there
         // afterwards.
         held = plat::FileOpenExisting(p.c_str(), 0, 32);
         EXPECT_NE(held, 0u);
         return p;
       },
       ST_FILE_OPEN, After::Old, [](const std::string&) { plat::FileClose(held); }},
      {"folder",
       [](const fs::path& d) {
         fs::create_directory(d / "cam.slo");
         return (d / "cam.slo").string();
       },
       ST_FILE_OPEN, After::Untouched, [](const std::string& p) { EXPECT_TRUE(fs::is_directory(p)); }},
      {"missing folder", [](const fs::path& d) { return (d / "no" / "cam.slo").string(); }, ST_FILE_OPEN,
       After::NoFile},
      {"open fails", [](const fs::path& d) { return Existing(d); }, ST_FILE_OPEN, After::Old, nullptr,
       SaveStep::Open},
      {"write fails", [](const fs::path& d) { return Existing(d); }, ST_FILE_READ, After::Old, nullptr,
       SaveStep::Write},
      {"flush fails", [](const fs::path& d) { return Existing(d); }, ST_FILE_READ, After::Old, nullptr,
       SaveStep::Flush},
      {"rename fails", [](const fs::path& d) { return Existing(d); }, ST_FILE_OPEN, After::Old, nullptr,
       SaveStep::Rename},
      {"open fails, no file before", [](const fs::path& d) { return (d / "cam.slo").string(); }, ST_FILE_OPEN,
       After::NoFile, nullptr, SaveStep::Open},
      {"write fails, no file before", [](const fs::path& d) { return (d / "cam.slo").string(); }, ST_FILE_READ,
       After::NoFile, nullptr, SaveStep::Write},
      {"flush fails, no file before", [](const fs::path& d) { return (d / "cam.slo").string(); }, ST_FILE_READ,
       After::NoFile, nullptr, SaveStep::Flush},
      {"rename fails, no file before", [](const fs::path& d) { return (d / "cam.slo").string(); }, ST_FILE_OPEN,
       After::NoFile, nullptr, SaveStep::Rename},
  };
  // Long paths: up to the 259 characters that Windows' file calls take, with
  // names too short for a temporary of their own beside them.
  for (size_t length : {200u, 250u, 253u, 259u})
    for (size_t name : {12u, 13u, 40u})
      for (bool existing : {false, true})
        targets.push_back({"path of " + std::to_string(length) + ", name of " + std::to_string(name) +
                               (existing ? ", over a file" : ""),
                           [=](const fs::path& d) { return OfLength(d, length, name, existing); }, ST_OK, After::New,
                           [](const std::string& p) {
                             // Run lists only the top folder, while the file lies in the padding
                             // folder below it. A single name there means that no temporary was
                             // left next to the file.
                             EXPECT_EQ(Names(fs::path(p).parent_path()).size(), 1u);
                           }});
#if defined(_WIN32)
  // CreateFile refuses to replace a hidden file; so does the save.
  targets.push_back({"hidden file",
                     [](const fs::path& d) {
                       std::string p = Existing(d);
                       SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_HIDDEN);
                       return p;
                     },
                     ST_FILE_OPEN, After::Old, [](const std::string& p) {
                       EXPECT_TRUE(GetFileAttributesA(p.c_str()) & FILE_ATTRIBUTE_HIDDEN);
                       // Takes the attribute off again only after the check has seen it.
                       SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                     }});
  targets.push_back({"device NUL", [](const fs::path&) { return std::string("NUL"); }, ST_OK, After::Untouched});
#else
  // Renaming a temporary over the device would turn it into a regular file wherever the rights
  // allow that, hence the check that it is still a character device.
  targets.push_back({"device /dev/null", [](const fs::path&) { return std::string("/dev/null"); }, ST_OK,
                     After::Untouched, [](const std::string& p) {
                       struct stat st;
                       ASSERT_EQ(stat(p.c_str(), &st), 0);
                       EXPECT_TRUE(S_ISCHR(st.st_mode));
                     }});
  targets.push_back({"symbolic link to a device",
                     [](const fs::path& d) {
                       fs::create_symlink("/dev/null", d / "null.slo");
                       return (d / "null.slo").string();
                     },
                     ST_OK, After::Untouched, [](const std::string& p) {
                       // The link must survive as well: replacing it with a regular file would
                       // also have looked like a successful save.
                       EXPECT_TRUE(fs::is_symlink(p));
                       EXPECT_TRUE(fs::is_character_file("/dev/null"));
                     }});
  targets.push_back({"pipe without a reader",
                     [](const fs::path& d) {
                       std::string p = (d / "pipe").string();
                       // Opening a pipe for writing blocks until a reader comes, unless it is
                       // opened without blocking; the save must report failure instead of hanging.
                       EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
                       return p;
                     },
                     ST_FILE_OPEN, After::Untouched,
                     [](const std::string& p) { EXPECT_TRUE(fs::is_fifo(p)); }});
  targets.push_back({"permissions kept",
                     [](const fs::path& d) {
                       std::string p = Existing(d);
                       // An unusual mode, so that a file made with default permissions cannot pass
                       // by chance.
                       chmod(p.c_str(), 0604);
                       return p;
                     },
                     ST_OK, After::New, [](const std::string& p) {
                       struct stat st;
                       ASSERT_EQ(stat(p.c_str(), &st), 0);
                       // The mask drops the file type bits, which st_mode also holds.
                       EXPECT_EQ(st.st_mode & 07777, 0604u);
                     }});
  targets.push_back({"symbolic link: its target replaced, the link stays",
                     [](const fs::path& d) {
                       fs::create_directory(d / "real");
                       Existing(d / "real");
                       // The link is relative to its own folder, not to the working directory. Its
                       // target lies in another folder, where the check below looks for leftovers.
                       fs::create_symlink("real/cam.slo", d / "link.slo");
                       return (d / "link.slo").string();
                     },
                     ST_OK, After::New, [](const std::string& p) {
                       EXPECT_TRUE(fs::is_symlink(p));
                       EXPECT_EQ(Names(fs::path(p).parent_path() / "real"), std::set<std::string>{"cam.slo"});
                     }});
  targets.push_back({"dangling symbolic link: its target made",
                     [](const fs::path& d) {
                       // Nothing is at made.slo yet, so the save has to follow the link and create
                       // the file there.
                       fs::create_symlink("made.slo", d / "link.slo");
                       return (d / "link.slo").string();
                     },
                     ST_OK, After::New, [](const std::string& p) {
                       EXPECT_TRUE(fs::is_symlink(p));
                       EXPECT_EQ(Names(fs::path(p).parent_path()), (std::set<std::string>{"link.slo", "made.slo"}));
                     }});
  targets.push_back({"symbolic link to a read-only file",
                     [](const fs::path& d) {
                       std::string p = Existing(d, "ro.slo");
                       // The link's own permissions do not matter; the refusal has to come from
                       // the file it leads to, whose old content is then read through the link.
                       MakeReadOnly(p, true);
                       fs::create_symlink("ro.slo", d / "link.slo");
                       return (d / "link.slo").string();
                     },
                     ST_FILE_OPEN, After::Old, [](const std::string& p) { EXPECT_TRUE(fs::is_symlink(p)); }});
#endif
  // One container serves the whole list, so a save that damaged it would show in the targets after
  // it.
  Run(targets);
}
}  // namespace
