// The main window's ways into the LDAP directory: the Tools menu's
// "LDAP Search" and the search for the call box's text on Ctrl+Enter.
#include "contacts/UnitLDAP.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "phone/UnitDialbeamMain.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

void TFormDialbeamMain::AddLdapMenuItem()
{
    dxBarLdapSearch = new QAction(this);
    dxBarLdapSearch->setObjectName(QStringLiteral("dxBarLdapSearch"));
    // Only the newest PBX generation offers the directory: hidden until the
    // log-in has told (the menus may be built after it has).
    dxBarLdapSearch->setVisible(gLastP5System);
    connect(dxBarLdapSearch, &QAction::triggered, this, &TFormDialbeamMain::dxBarLdapSearchClick);
    if (dxBarSubItemMenuTools)
        dxBarSubItemMenuTools->addAction(dxBarLdapSearch);
}

void TFormDialbeamMain::ApplyLdapCaptions()
{
    if (dxBarLdapSearch)
        dxBarLdapSearch->setText(GetText(QStringLiteral("menu_tools_ldap_search")));
}

void TFormDialbeamMain::dxBarLdapSearchClick()
{
    QWidget* w = CreateFormLDAP();
    w->show();
    w->raise();
    w->activateWindow();
}

void TFormDialbeamMain::TimerLdapSearchTimer()
{
    TimerLdapSearch->stop();
    QCoreApplication::processEvents();
    CreateFormLDAP();
    if (FormLDAP && cxComboBoxCallBox)
        FormLDAP->DoSearch(cxComboBoxCallBox->currentText().trimmed(), true);
}

void TFormDialbeamMain::CloseLdapWindow()
{
    if (FormLDAP && FormLDAP->isVisible())
        FormLDAP->close();
}
