// The call-assistance bar: a small always-on-top bar without a caption
// that dials a name or number picked from a sorted list of the favourites
// and the phonebook, presses the speaker key and, when switched on, shows
// the two LCD lines. Its place and the LCD switch are kept in the user
// options ("CallAssistance1_x", "_y", "_lcd").
//
// Threads: UI thread only.
#pragma once
#include <QLabel>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/LaterBuild.h"

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class TTitleBarDrag;
class TzwImageBtn;

// The object behind a drop-down item that lists a favourite's or a
// contact's number.
struct TCallAssistInfo {
    QString Name;
    QString Number;
};
Q_DECLARE_METATYPE(TCallAssistInfo)

// The item text of a name and number: name + "   :   " + number.
QString CallAssistItemText(const TCallAssistInfo& info);
// The favourites of the main window's list whose name and number are both
// there, in list order.
QList<TCallAssistInfo> FavoriteEntries();

// Puts a window on top of the others or not, without moving or sizing it.
void SetWindowTopmost(QWidget* window, bool on);

class TFormCallAssistance : public QWidget {
    Q_OBJECT
public:
    explicit TFormCallAssistance(QWidget* parent = nullptr);
    ~TFormCallAssistance() override;
    // The controls, built later when the start-up made the window.
    void EnsureBuilt() { fBuild.Run(); }

    void ApplyLanguage();
    // Fills the drop-down: the favourites, then every contact's numbers
    // (main number, office 1 and 2, home and mobile, each once); sorted.
    void LoadCallAssistList();
    // The selected item's number, else the typed text, dialled whole.
    void btnMakeCallClick();
    void btnSpkClick();
    void MenuDisplayLCDClick();
    // The LCD lines while the bar is shown.
    void ShowLcdLines(const QString& line1, const QString& line2);
    // The speaker lamp: lit shows btnSpkOn, dark btnSpkOff.
    void ShowSpeakerLamp(bool lit);
    bool ListLoaded = false;

    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QComboBox* cxComboBoxList = nullptr;
    TzwImageBtn* btnMakeCall = nullptr;
    TzwImageBtn* btnSpkOn = nullptr;
    TzwImageBtn* btnSpkOff = nullptr;
    QLabel* ImageLCDBk = nullptr;
    QLabel* LabelAssLCD1 = nullptr;
    QLabel* LabelAssLCD2 = nullptr;
    QPushButton* SpeedButtonCall = nullptr;
    QPushButton* SpeedButtonSPK = nullptr;
    QMenu* PopupMenuAssist = nullptr;
    QAction* MenuReloadPhonebook = nullptr;
    QAction* MenuDisplayLCD = nullptr;
    QAction* MenuClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void ApplyCaptions();
    void ShowLcdPart(bool on);
    void SavePlace();
    TTitleBarDrag* m_drag = nullptr;
    bool m_placed = false; // shown once: its place came from the options
    ui::TLaterBuild fBuild;
};

extern TFormCallAssistance* FormCallAssistance;
TFormCallAssistance* CreateFormCallAssistance();
// Shows the bar (the tray's and the Tools menu's item).
void ShowCallAssistance();
