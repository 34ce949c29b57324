// The connection helper: a small modal dialog that the first log-in shows
// when the network adapter chosen in the settings has no IP address. It
// lists the adapters that have one; the user picks one and the connection
// mode (saved, and the log-in starts over) or lets the log-in go on.
#pragma once
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeWidget;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;

class TFormConnectionHelper : public QDialog {
public:
    explicit TFormConnectionHelper(QWidget* parent = nullptr);
    ~TFormConnectionHelper() override;

    QLabel* ImageMain_top_center = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelNoIP = nullptr;
    QLabel* LabelIP = nullptr;
    QLabel* LabelIPReal = nullptr;
    QLineEdit* EditAdapterReal = nullptr;
    QLabel* LabelAsk = nullptr;
    QTreeWidget* ListViewIPList = nullptr;
    QRadioButton* radioLocal = nullptr;
    QRadioButton* radioRemote = nullptr;
    QCheckBox* CheckBox_DoNotShow = nullptr;
    TzwToolbarBtn* btnChange = nullptr;
    TzwToolbarBtn* btnIgnore = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    // The title-bar drag (its Dragging and DragStartX/Y are the window's).
    TTitleBarDrag* TitleDrag = nullptr;

    void ClearAdapterRows();
    void AddAdapterRow(const QString& ip, const QString& mask, const QString& description,
                       const QString& name);
    void SetCurrentAdapter(const QString& ip, const QString& adapter);
    // 6 change, 7 ignore, 2 close.
    int ShowModal();
    void ApplyLanguage();

    void ListViewIPListChange();
    void btnChangeClick();
    void btnIgnoreClick();
    void CheckBox_DoNotShowClick();

    QString PbxAddressText;

protected:
    void showEvent(QShowEvent* e) override;
};

extern TFormConnectionHelper* FormConnectionHelper;
TFormConnectionHelper* EnsureConnectionHelper();

// The first log-in's adapter check: shows the helper when it is due and
// answers true when the user chose an adapter (the log-in starts over).
bool ConnectionHelperRestartsLogin(const QString& storedAdapter);
// Whether the helper is due for that stored adapter (no dialog shown).
bool ConnectionHelperDue(const QString& storedAdapter);
