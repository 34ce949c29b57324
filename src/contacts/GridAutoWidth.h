// Columns that fill a grid's width: the shown columns share the grid's
// width in proportion to their own widths, so no empty band is left at the
// right and no column is cut for want of room that lies unused. The user
// still sizes a column by its header edge: the next shown column gives or
// takes the difference, and the new widths become the proportions. No
// column goes below the header's minimum section size (the grid scrolls
// sideways only when even the minimums do not fit).
#pragma once
#include <QObject>
#include <vector>

class QTableView;

class TGridAutoWidth : public QObject {
public:
    // Takes the view's present column widths as the proportions.
    explicit TGridAutoWidth(QTableView* view);

    // The present widths become the proportions (after a stored layout was
    // applied), then the columns are fitted.
    void TakeCurrentWidths();
    // Fits the shown columns to the grid's width.
    void Fit();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SectionResized(int logical, int oldSize, int newSize);
    std::vector<int> ShownInVisualOrder() const;

    QTableView* m_view;
    QObject* m_viewport;
    std::vector<int> m_base; // per column (logical index)
    bool m_fitting = false;
};
