// CListCtrl as a table widget: one row per list row, the column headings as the table's
// header, which a click sorts by.

#include "framework/ui/listctrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "framework/ui/listview_qt.h"
#include "framework/ui/wndprivate_qt.h"

namespace {

constexpr int kSortKeyRole = Qt::UserRole;
constexpr int kRowKeyRole = Qt::UserRole + 1;
// A screen reader announces changes, so a busy list must not make it chatter.
constexpr std::chrono::seconds kRefreshInterval{1};

// A cell sorted by its key rather than its text.
class Cell final : public QTableWidgetItem {
public:
    Cell() { setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled); }

    bool operator<(const QTableWidgetItem& other) const override {
        return data(kSortKeyRole).toByteArray() < other.data(kSortKeyRole).toByteArray();
    }
};

class ListView final : public QTableWidget {
public:
    explicit ListView(QWidget* parent) : QTableWidget(parent) {
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setTabKeyNavigation(false);
        setWordWrap(false);
        setShowGrid(false);
        verticalHeader()->hide();
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setSortIndicatorShown(true);
        setSortingEnabled(true);
        m_timer.setInterval(kRefreshInterval);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (isVisible()) {
                Refresh();
            } else {
                m_timer.stop();
            }
        });
    }

    void SetColumns(const std::vector<ListColumn>& columns) {
        setRowCount(0);
        setColumnCount(static_cast<int>(columns.size()));
        m_rightAligned.clear();
        for (int i = 0; i < columnCount(); ++i) {
            const ListColumn& column = columns[static_cast<std::size_t>(i)];
            auto* heading = new QTableWidgetItem(QString::fromLatin1(column.heading ? column.heading : ""));
            setHorizontalHeaderItem(i, heading);
            setColumnWidth(i, column.nWidth);
            m_rightAligned.push_back(column.bRightAligned);
        }
    }

    void SetRows(const std::vector<ListRow>& rows) {
        std::map<std::uint64_t, const ListRow*> wanted;
        for (const ListRow& row : rows) {
            wanted.emplace(row.nKey, &row);
        }
        // Rows keep their places while they change; the user's order is applied once after.
        setSortingEnabled(false);
        for (int i = rowCount() - 1; i >= 0; --i) {
            const auto found = wanted.find(Key(i));
            if (found == wanted.end()) {
                removeRow(i);
                continue;
            }
            SetCells(i, *found->second);
            wanted.erase(found);
        }
        for (const auto& [nKey, pRow] : wanted) {
            const int i = rowCount();
            insertRow(i);
            SetCells(i, *pRow);
        }
        setSortingEnabled(true);
    }

    void SetLiveRows(std::function<std::vector<ListRow>()> rowsOnDemand) {
        m_rowsOnDemand = std::move(rowsOnDemand);
        if (isVisible()) {
            Refresh();
            m_timer.start();
        }
    }

    std::uint64_t Key(int nRow) const {
        const QTableWidgetItem* first = item(nRow, 0);
        return first ? first->data(kRowKeyRole).toULongLong() : 0;
    }

    std::function<void()> m_onDelete;

protected:
    void showEvent(QShowEvent* event) override {
        QTableWidget::showEvent(event);
        if (m_rowsOnDemand) {
            Refresh();
            m_timer.start();
        }
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier && m_onDelete) {
            m_onDelete();
            return;
        }
        // Tab, Enter and Escape belong to the dialog.
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

private:
    void SetCells(int nRow, const ListRow& row) {
        for (int column = 0; column < columnCount(); ++column) {
            const std::size_t index = static_cast<std::size_t>(column);
            const ListCell empty;
            const ListCell& cell = index < row.cells.size() ? row.cells[index] : empty;
            QTableWidgetItem* current = item(nRow, column);
            if (current == nullptr) {
                current = new Cell;
                if (m_rightAligned[index]) {
                    current->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                }
                if (column == 0) {
                    current->setData(kRowKeyRole, QVariant::fromValue<qulonglong>(row.nKey));
                }
                setItem(nRow, column, current);
            }
            const QString text = QString::fromLatin1(cell.text.GetString());
            if (current->text() != text) {
                current->setText(text);
            }
            const QByteArray key = QByteArray::fromStdString(cell.sortKey);
            if (current->data(kSortKeyRole).toByteArray() != key) {
                current->setData(kSortKeyRole, key);
            }
        }
    }

    void Refresh() {
        if (m_rowsOnDemand) {
            SetRows(m_rowsOnDemand());
        }
    }

    std::function<std::vector<ListRow>()> m_rowsOnDemand;
    std::vector<bool> m_rightAligned;
    QTimer m_timer;
};

ListView* ViewOf(const CWnd* pWnd) {
    return dynamic_cast<ListView*>(WndAccess::Widget(pWnd));
}

}  // namespace

QWidget* zem::detail::MakeListView(QWidget* parent, std::unique_ptr<CWnd>& wrapper) {
    wrapper = std::make_unique<CListCtrl>();
    return new ListView(parent);
}

const CRuntimeClass CListCtrl::classCListCtrl{"CListCtrl", &CWnd::classCWnd, nullptr};

const CRuntimeClass* CListCtrl::GetRuntimeClass() const {
    return &classCListCtrl;
}

void CListCtrl::SetColumns(const std::vector<ListColumn>& columns) {
    if (ListView* view = ViewOf(this)) {
        view->SetColumns(columns);
    }
}

void CListCtrl::SetRows(const std::vector<ListRow>& rows) {
    if (ListView* view = ViewOf(this)) {
        view->SetRows(rows);
    }
}

void CListCtrl::SetLiveRows(std::function<std::vector<ListRow>()> rowsOnDemand) {
    if (ListView* view = ViewOf(this)) {
        view->SetLiveRows(std::move(rowsOnDemand));
    }
}

void CListCtrl::SortByColumn(int nCol, bool bAscending) {
    if (ListView* view = ViewOf(this); view != nullptr && nCol >= 0 && nCol < view->columnCount()) {
        view->sortByColumn(nCol, bAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

int CListCtrl::GetItemCount() const {
    const ListView* view = ViewOf(this);
    return view ? view->rowCount() : 0;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    const ListView* view = ViewOf(this);
    const QTableWidgetItem* cell = view ? view->item(nItem, nSubItem) : nullptr;
    return cell ? CString(cell->text().toLatin1().constData()) : CString();
}

std::vector<std::uint64_t> CListCtrl::GetSelectedKeys() const {
    std::vector<std::uint64_t> keys;
    const ListView* view = ViewOf(this);
    if (view == nullptr) {
        return keys;
    }
    std::set<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    for (const int row : rows) {
        keys.push_back(view->Key(row));
    }
    return keys;
}

void CListCtrl::SetOnDeleteKey(std::function<void()> onDelete) {
    if (ListView* view = ViewOf(this)) {
        view->m_onDelete = std::move(onDelete);
    }
}
