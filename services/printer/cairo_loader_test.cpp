/*
 * Checks what a PDF report does when cairo cannot be loaded, and that it prints once cairo can be.
 * Each test gives the PDF printer a library of its own choosing, prints into a scratch folder, and
 * looks at the questions put to the user, the error code and the files left.
 */
#include "services/printer/cairo_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "services/printer/bands.h"
#include "services/printer/pdf.h"
#include "services/printer/printer.h"
#include "services/printer/sample_bands_testing.h"
#include "testing/kit.h"

namespace numbrook {
namespace {

namespace fs = std::filesystem;

class CairoLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  // Lists regular files directly in the folder, so the lib directory made by the retry test is
  // left out.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename());
    }
    return names;
  }

  // Where the installed cairo is, as the dynamic loader finds it. It stays
  // loaded: what it set up when it was loaded is not torn down.
  static std::string InstalledCairo() {
    void* handle = ::dlopen(std::string(kCairoLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return "";
    link_map* map = nullptr;
    // The link map holds the path the loader found for the bare soname, which the retry test needs
    // as the target of its symlink.
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return "";
    return map->l_name;
  }

  kit::ScratchFolder scratch_{"numbrook-cairo"};
  // Initialized from scratch_, so it must stay declared after it.
  fs::path dir_ = scratch_.path();
};

TEST_F(CairoLoaderTest, LibraryThatCannotServeFailsTheReportAsADeviceError) {
  struct Case {
    const char* what;
    const char* library;
    const char* named;  // in the message put to the user
  };
  // libc opens without trouble but has no cairo functions, so binding fails at the first name
  // BindAll looks up, and the message must give that name.
  const Case cases[] = {
      {"no such library", "libnumbrook-absent.so.0", "libnumbrook-absent.so.0"},
      {"a library without cairo in it", "libc.so.6", "cairo_pdf_surface_create_for_stream"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Printer> printer = MakePdfPrinter((dir_ / "report.pdf").string(), c.library);
    const auto [error_code, asked] = testing::PrintAnsweringFail(*printer);
    EXPECT_EQ(error_code, ELIBACC) << c.what;
    ASSERT_EQ(asked.size(), 1u) << c.what;
    EXPECT_NE(asked[0].find("PDF printing needs libcairo2: "), std::string::npos)
        << c.what << ": " << asked[0];
    EXPECT_NE(asked[0].find(c.named), std::string::npos) << c.what << ": " << asked[0];
    EXPECT_TRUE(Files().empty()) << c.what << ": no file is left behind";
  }
}

TEST_F(CairoLoaderTest, RetryPrintsOnceTheLibraryIsInstalled) {
  const std::string installed = InstalledCairo();
  ASSERT_FALSE(installed.empty()) << "no " << kCairoLibrary << " to install";
  const fs::path library = dir_ / "lib" / "libcairo.so.2";
  std::unique_ptr<Printer> printer =
      MakePdfPrinter((dir_ / "report.pdf").string(), library.string());
  int asked = 0;
  DeviceHooks hooks;
  hooks.ask = [&](std::string_view, int) {
    ++asked;
    // The user installs libcairo2.
    fs::create_directory(dir_ / "lib");
    // The link makes the path that has just failed valid before kRetry tries it again. A second
    // question would throw here, because the link would already exist.
    fs::create_symlink(installed, library);
    return DeviceChoice::kRetry;
  };
  testing::SampleBands sample;
  BandPrinter report(sample.Layout(), sample.PAGENUMB, sample.LINENUMB, *printer, hooks);
  sample.PrintAll(report, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(report.error_code(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"report.pdf"});
  EXPECT_GT(fs::file_size(dir_ / "report.pdf"), 0u);
}

}  // namespace
}  // namespace numbrook
