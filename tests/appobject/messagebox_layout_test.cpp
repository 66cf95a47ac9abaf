// Each of the program's messages as its box shows it: the label's text laid out as the
// toolkit lays it out, every line whole inside the label, broken only at blanks, the
// label inside the box, at a width a reader can take in; at the desktop's own scale and
// at twice it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextLayout>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/messagebox.h"
#include "framework/ui/mainthread.h"
#include "framework/ui/wndmessagebox.h"
#include "res/zemserverhelp.h"
#include "server/portsetting.h"
#include "tests/support/childprocess.h"
#include "tests/support/scopedenv.h"

namespace zemtest {
namespace {

struct MessageCase {
    const char* name;
    std::string text;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Range() {
    return std::to_string(kLowestSavedPort) + " and " + std::to_string(kHighestSavedPort);
}

// What the box shows, or why it does not show it whole.
struct ShownText {
    std::vector<std::string> lines;
    std::string faults;
};

// The label's text in the lines the toolkit lays it out in: a plain-text label that wraps
// does so at its contents' width, word boundaries first; one that does not keeps each
// paragraph on one line.
ShownText LayOut(const QMessageBox& box) {
    ShownText shown;
    std::ostringstream faults;
    const auto* label = box.findChild<const QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) {
        shown.faults = "the box has no text label";
        return shown;
    }
    const QRect inner =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (!box.rect().contains(label->geometry())) {
        faults << "the label reaches outside the box; ";
    }
    qreal height = 0;
    for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(inner.width());
            const int end = line.textStart() + line.textLength();
            const QString text = paragraph.mid(line.textStart(), line.textLength());
            shown.lines.push_back(text.trimmed().toStdString());
            // The text's own width, and at least a pixel between its end and the label's edge.
            if (line.naturalTextWidth() > inner.width() ||
                label->margin() + line.naturalTextWidth() + 1 > label->contentsRect().width()) {
                faults << "\"" << shown.lines.back() << "\" is " << line.naturalTextWidth() << " wide in "
                       << label->contentsRect().width() << "; ";
            }
            if (end < paragraph.size() && !paragraph.at(end - 1).isSpace()) {
                faults << "a word is broken after \"" << shown.lines.back() << "\"; ";
            }
            height += line.height();
        }
        layout.endLayout();
    }
    if (std::ceil(height) > inner.height()) {
        faults << "the lines take " << height << " in " << inner.height() << "; ";
    }
    const int screenWidth = box.screen()->availableGeometry().width();
    if (box.width() > screenWidth) {
        faults << "the box is wider than the screen; ";
    }
    // Wrapped, the text takes a good part of the width the toolkit's own boxes take.
    const int softLimit = std::min(screenWidth / 2, 500);
    if (shown.lines.size() > static_cast<std::size_t>(label->text().count(QLatin1Char('\n')) + 1) &&
        inner.width() < softLimit / 2) {
        faults << "wrapped into " << inner.width() << " pixels; ";
    }
    shown.faults = faults.str();
    return shown;
}

class MessageBoxLayoutTest : public ::testing::TestWithParam<MessageCase> {
protected:
    void SetUp() override { zem::UseWindowMessageBoxes(true); }
    void TearDown() override { zem::UseWindowMessageBoxes(false); }
};

TEST_P(MessageBoxLayoutTest, TheWholeTextShowsInLinesBrokenAtBlanks) {
    ShownText shown;
    AfxPostToMainThread([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (const auto* box = qobject_cast<const QMessageBox*>(widget); box != nullptr && box->isVisible()) {
                shown = LayOut(*box);
            }
        }
        zem::DismissMessageBoxes();
    });
    AfxMessageBox(GetParam().text.c_str(), MB_OK);

    EXPECT_EQ(shown.faults, "");
    std::string joined;
    for (const std::string& line : shown.lines) {
        joined += (joined.empty() || line.empty() ? "" : " ") + line;
    }
    std::string flat = GetParam().text;
    for (char& c : flat) {
        c = c == '\n' ? ' ' : c;
    }
    std::istringstream words(flat);
    std::string expected;
    for (std::string word; words >> word;) {
        expected += (expected.empty() ? "" : " ") + word;
    }
    std::istringstream shownWords(joined);
    std::string seen;
    for (std::string word; shownWords >> word;) {
        seen += (seen.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageBoxLayoutTest,
    ::testing::Values(
        MessageCase{"NotAnInteger", "Please enter an integer."},
        MessageCase{"OutOfRange", "Please enter an integer between " + Range() + "."},
        MessageCase{"PortInUse",
                    "Unable to open requested port 9000 to this server. May be nother server running on this port. "
                    "Please specify another port and start server again."},
        MessageCase{"StoreCannotBeCreated",
                    "Fatal error, unable to create registry entries. Contact your programe vendor"},
        MessageCase{"StoreCannotBeWritten",
                    "Fatal error, unable to write registry entries. Contact your programe vendor"},
        MessageCase{"Help", ZemServerHelpText(ZEM_SERVER_EXE)},
        MessageCase{"HelpOfAProgramInADeepFolder",
                    ZemServerHelpText("/home/someone/projects/checkouts/zemserver-with-a-long-folder-name/build/"
                                      "zemserver")}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// The same boxes with the desktop at twice its scale, in a run of this binary of its own:
// the scale is read once, as the toolkit starts.
TEST(MessageBoxLayoutScaleTest, TheBoxesShowTheirWholeTextsAtTwiceTheScale) {
    if (std::getenv("QT_SCALE_FACTOR") != nullptr) {
        GTEST_SKIP() << "this run is the scaled one";
    }
    ScopedEnv scale{"QT_SCALE_FACTOR", "2"};
    const Finished run = RunToEnd(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=Messages/MessageBoxLayoutTest.*"},
        120000);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[       OK ] Messages/MessageBoxLayoutTest.TheWholeTextShowsInLinesBrokenAtBlanks/Help"),
              std::string::npos)
        << run.output;
}

}  // namespace
}  // namespace zemtest
