// The title-bar drag every skinned window uses: the window follows the
// cursor from the press point, only the left button drags, the release ends
// it, the hooks run at their steps; a skinned frame drags by its title image
// and its title label.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "ui/TitleBarDrag.h"
#include "ui/WidgetFactory.h"

namespace {

// Sends a mouse event to w with the cursor at the screen point global.
void Send(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, w->mapFromGlobal(QPointF(global)), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(TitleBarDrag, WindowFollowsTheCursorFromThePressPoint)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(200, 150, 300, 120);
    auto* handle = new QLabel(&window);
    handle->setGeometry(10, 0, 280, 27);
    auto* other = new QLabel(&window);
    other->setGeometry(10, 60, 100, 20);
    TTitleBarDrag drag(&window);
    drag.AddHandle(handle);
    QStringList steps;
    drag.OnPressed = [&] { steps << "pressed"; };
    drag.OnMoved = [&] { steps << "moved"; };
    drag.OnReleased = [&] { steps << "released"; };
    window.show();

    const QPoint grab = handle->mapToGlobal(QPoint(40, 9));
    // The right button does not drag.
    Send(handle, QEvent::MouseButtonPress, grab, Qt::RightButton, Qt::RightButton);
    Send(handle, QEvent::MouseMove, grab + QPoint(30, 30), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(window.pos(), QPoint(200, 150));
    EXPECT_FALSE(drag.Dragging());
    Send(handle, QEvent::MouseButtonRelease, grab + QPoint(30, 30), Qt::RightButton, Qt::NoButton);

    Send(handle, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(drag.Dragging());
    EXPECT_EQ(QPoint(drag.DragStartX(), drag.DragStartY()), QPoint(40, 9));
    Send(handle, QEvent::MouseMove, grab + QPoint(25, -10), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(225, 140));
    Send(handle, QEvent::MouseMove, grab + QPoint(-5, 12), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(195, 162));
    Send(handle, QEvent::MouseButtonRelease, grab + QPoint(-5, 12), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(drag.Dragging());
    Send(handle, QEvent::MouseMove, grab + QPoint(60, 60), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), QPoint(195, 162)) << "the release ends the drag";

    // A control that is not a handle does not drag.
    const QPoint elsewhere = other->mapToGlobal(QPoint(5, 5));
    Send(other, QEvent::MouseButtonPress, elsewhere, Qt::LeftButton, Qt::LeftButton);
    Send(other, QEvent::MouseMove, elsewhere + QPoint(20, 20), Qt::NoButton, Qt::LeftButton);
    Send(other, QEvent::MouseButtonRelease, elsewhere + QPoint(20, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), QPoint(195, 162));

    EXPECT_EQ(steps, (QStringList{"pressed", "moved", "moved", "released"}));
}

TEST(TitleBarDrag, SkinFrameDragsByTitleImageAndLabel)
{
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 347, 142);
    const ui::TSkinFrame frame = ui::MakeSkinFrame(&window);
    window.show();
    for (QWidget* handle :
         {static_cast<QWidget*>(frame.ImageMain_top_center), static_cast<QWidget*>(frame.LabelTitle)}) {
        const QPoint origin = window.pos();
        const QPoint grab = handle->mapToGlobal(QPoint(3, 3));
        Send(handle, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        Send(handle, QEvent::MouseMove, grab + QPoint(12, 7), Qt::NoButton, Qt::LeftButton);
        Send(handle, QEvent::MouseButtonRelease, grab + QPoint(12, 7), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(window.pos(), origin + QPoint(12, 7)) << handle->objectName().toStdString();
    }
}

} // namespace
