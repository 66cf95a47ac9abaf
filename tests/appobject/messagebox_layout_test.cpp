// Each of the program's messages as its box shows it: the label's text laid out as the
// toolkit lays it out, every line whole inside the label, broken only at blanks, the
// label inside the box, at a width a reader can take in; at the desktop's own scale and
// at twice it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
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
    // The lines laid out, one after the other, with the paragraphs' line breaks.
    std::string text;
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
    // The toolkit's own limit of a box's width, less what beside the text takes of it.
    const int screenWidth = box.screen()->availableGeometry().width();
    const int widestBox = screenWidth <= 1024 ? screenWidth : std::min(screenWidth - 480, 1000);
    const int widestLabel = widestBox - (box.width() - inner.width());
    qreal height = 0;
    bool firstParagraph = true;
    for (const QString& paragraph : label->text().split(QLatin1Char('\n'))) {
        shown.text += firstParagraph ? "" : "\n";
        firstParagraph = false;
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(inner.width());
            const int end = line.textStart() + line.textLength();
            const QString text = paragraph.mid(line.textStart(), line.textLength());
            shown.text += text.toStdString();
            shown.lines.push_back(text.trimmed().toStdString());
            // The text's own width, and at least a pixel between its end and the label's edge.
            if (line.naturalTextWidth() > inner.width() ||
                label->margin() + line.naturalTextWidth() + 1 > label->contentsRect().width()) {
                faults << "\"" << shown.lines.back() << "\" is " << line.naturalTextWidth() << " wide in "
                       << label->contentsRect().width() << "; ";
            }
            // Only a word that no box could hold may be broken: one wider than the label of
            // a box as wide as the toolkit lets one grow.
            if (end < paragraph.size() && !paragraph.at(end - 1).isSpace()) {
                qsizetype wordStart = end;
                while (wordStart > 0 && !paragraph.at(wordStart - 1).isSpace()) {
                    --wordStart;
                }
                qsizetype wordEnd = end;
                while (wordEnd < paragraph.size() && !paragraph.at(wordEnd).isSpace()) {
                    ++wordEnd;
                }
                const qreal word =
                    QFontMetricsF(label->font()).horizontalAdvance(paragraph.mid(wordStart, wordEnd - wordStart));
                if (word <= widestLabel) {
                    faults << "a word is broken after \"" << shown.lines.back() << "\"; ";
                }
            }
            height += line.height();
        }
        layout.endLayout();
    }
    if (std::ceil(height) > inner.height()) {
        faults << "the lines take " << height << " in " << inner.height() << "; ";
    }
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
    // The lines together are the message, nothing left out.
    EXPECT_EQ(shown.text, GetParam().text);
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
        MessageCase{"HelpOfAnInstalledProgram", ZemServerHelpText("/usr/bin/zemserver")}),
    [](const ::testing::TestParamInfo<MessageCase>& paramInfo) { return std::string(paramInfo.param.name); });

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
