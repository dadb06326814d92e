/*
 * Checks the report on Intel Media SDK support, first with a faked environment and then by running
 * a script named Velkan from a scratch program folder. The report is a title and a text, and the
 * last part checks that the Help menu item shows the same pair in a popup.
 */
#include "korvindel/shell/intel_sdk_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fake_eac3to.h"
#include "ui/toolkit.h"

namespace korvindel::shell {
namespace {

TEST(IntelSdkCapabilityReport, ClearAbsenceAndTheOldWindowsBox) {
  IntelSdkEnvironment env;
  env.programDir = "/opt/korvindel";
  env.isExecutable = [](const std::string&) { return false; };
  int runs = 0;
  // Counts its calls, so the test can tell that nothing is run when no executable is found.
  env.capture = [&runs](const std::vector<std::string>&) -> std::optional<std::string> {
    ++runs;
    return "";
  };
  const IntelSdkReport absent = IntelSdkCapabilityReport(true, env);
  EXPECT_EQ(absent.title, "Intel Media SDK System Analyzer");
  EXPECT_EQ(absent.text.rfind("Not available: there is no Velkan in the program folder", 0), 0u)
      << absent.text;
  EXPECT_EQ(runs, 0);

  const IntelSdkReport old = IntelSdkCapabilityReport(false, env);
  EXPECT_EQ(old.title, "NOT SUPPORTED");
  EXPECT_EQ(old.text,
            "Sorry, Intel Media SDK (Intel\xC2\xAE Quick Sync Video) requires at least Windows 7 "
            "32-bit or 64-bit");
}

// The real environment: a Velkan stand-in in a program folder, run without arguments.
TEST(IntelSdkCapabilityReport, ShowsWhatVelkanReports) {
  source::ScratchDir dir;
  const std::string velkan = dir / "Velkan";
  // The script exits with 9 if it gets an argument, and writes its second line to stderr, so the
  // expected text also proves that both streams are captured. The temporary stream closes the file
  // at the end of the statement, before it is run.
  std::ofstream(velkan)
      << "#!/bin/sh\n[ $# -eq 0 ] || exit 9\n"
         "echo 'Media SDK: MFXInit answered -3 (unsupported)'\necho 'MVC: no' >&2\n";
  ::chmod(velkan.c_str(), 0755);
  const IntelSdkReport report =
      IntelSdkCapabilityReport(true, IntelSdkEnvironment::System(dir.path()));
  EXPECT_EQ(report.title, kIntelSdkTitle);
  EXPECT_EQ(report.text, "Media SDK: MFXInit answered -3 (unsupported)\nMVC: no\n");

  // The Help menu item shows it.
  ui::Toolkit tk;
  ui::ScriptedPopups popups;
  tk.SetPopups(&popups);
  RegisterIntelSdkMenu(
      tk, [] { return true; }, IntelSdkEnvironment::System(dir.path()));
  const int main = tk.LoadPanel(0, ui::PANEL);
  const int bar = tk.LoadMenuBar(main, ui::MENUBAR);
  // 0 stands for "not found" and stops the test before a menu item is fired.
  int item = 0;
  for (const ui::MenuItem& m : tk.FindMenuBar(bar)->items) {
    if (m.callback_name == "MenuIntelSDK") item = m.id;
  }
  ASSERT_NE(item, 0);
  tk.FireMenu(bar, item);
  ASSERT_EQ(popups.asked().size(), 1u);
  EXPECT_EQ(popups.asked()[0].title, kIntelSdkTitle);
  EXPECT_EQ(popups.asked()[0].text, report.text);
}

}  // namespace
}  // namespace korvindel::shell
