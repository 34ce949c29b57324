#include "contacts/GridAutoWidth.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>

TGridAutoWidth::TGridAutoWidth(QTableView* view) : QObject(view), m_view(view)
{
    QHeaderView* h = view->horizontalHeader();
    h->setStretchLastSection(false);
    m_base.assign(size_t(h->count()), 0);
    for (int i = 0; i < h->count(); ++i)
        m_base[size_t(i)] = h->sectionSize(i);
    connect(h, &QHeaderView::sectionResized, this, &TGridAutoWidth::SectionResized);
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
}

std::vector<int> TGridAutoWidth::ShownInVisualOrder() const
{
    const QHeaderView* h = m_view->horizontalHeader();
    std::vector<int> shown;
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            shown.push_back(logical);
    }
    return shown;
}

void TGridAutoWidth::TakeCurrentWidths()
{
    const QHeaderView* h = m_view->horizontalHeader();
    m_base.resize(size_t(h->count()), 0);
    for (int i = 0; i < h->count(); ++i)
        if (!h->isSectionHidden(i) && h->sectionSize(i) > 0)
            m_base[size_t(i)] = h->sectionSize(i);
    Fit();
}

void TGridAutoWidth::Fit()
{
    QHeaderView* h = m_view->horizontalHeader();
    // A grid not shown has no width of its own yet: its columns keep their
    // own widths (so a layout stored from it stays the user's).
    const int available = m_view->viewport()->width();
    const std::vector<int> shown = ShownInVisualOrder();
    if (!m_view->isVisible() || available <= 0 || shown.empty())
        return;
    const int minimum = h->minimumSectionSize();
    long long total = 0;
    for (int c : shown)
        total += std::max(1, m_base[size_t(c)]);
    m_fitting = true;
    int used = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int c = shown[i];
        int w = i + 1 < shown.size() ? int(std::max(1, m_base[size_t(c)]) * (long long)available / total)
                                     : available - used;
        w = std::max(w, minimum);
        h->resizeSection(c, w);
        used += w;
    }
    m_fitting = false;
}

void TGridAutoWidth::SectionResized(int logical, int oldSize, int newSize)
{
    QHeaderView* h = m_view->horizontalHeader();
    // Only the user's sizing (a shown grid) moves the neighbour; widths set
    // while it is hidden (a stored layout) are taken by TakeCurrentWidths.
    if (m_fitting || !m_view->isVisible() || h->isSectionHidden(logical) || newSize <= 0 || oldSize <= 0)
        return;
    // The next shown column gives or takes what this one gained or lost.
    const std::vector<int> shown = ShownInVisualOrder();
    const auto it = std::find(shown.begin(), shown.end(), logical);
    m_fitting = true;
    if (it != shown.end() && it + 1 != shown.end()) {
        const int next = *(it + 1);
        const int minimum = h->minimumSectionSize();
        const int room = h->sectionSize(next) - minimum;
        int grow = newSize - oldSize;
        if (grow > room) {
            grow = room;
            h->resizeSection(logical, oldSize + grow);
        }
        h->resizeSection(next, h->sectionSize(next) - grow);
    }
    m_fitting = false;
    for (int c : shown)
        m_base[size_t(c)] = h->sectionSize(c);
    // The last column has no neighbour: it keeps to the grid's edge.
    if (it != shown.end() && it + 1 == shown.end())
        Fit();
}

bool TGridAutoWidth::eventFilter(QObject* watched, QEvent* e)
{
    // The viewport's own pointer: the view may be half destroyed when its
    // viewport's last events come.
    if (watched == m_viewport && e->type() == QEvent::Resize)
        Fit();
    return QObject::eventFilter(watched, e);
}
