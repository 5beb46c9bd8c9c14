#include "ui/shell/MainWindow.h"

#include "foundation/LocalizationManager.h"
#include "foundation/NotificationCenter.h"
#include "shell/MenuCommands.h"
#include "shell/QuillmoorApp.h"

#include <QLayout>
#include <QMenuBar>

MainWindow::MainWindow(MenuCommands *commands, QWidget *parent)
    : QMainWindow(parent)
    , m_commands(commands)
{
    setObjectName(QString::fromLatin1(WindowId::main));
    // The window is as large as its content, no larger and no smaller.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setContent(nullptr);
    retitle();
}

MainWindow::~MainWindow() = default;

void MainWindow::setContent(QWidget *content)
{
    if (!content) {
        // Nothing to show (under a test host): an empty window of the usual size.
        content = new QWidget();
        content->setFixedSize(480, 280);
    }
    QWidget *old = takeCentralWidget();
    setCentralWidget(content);
    m_content = content;
    delete old;
}

void MainWindow::retitle()
{
    setWindowTitle(standardLocalizedString(QStringLiteral("Quillmoor")));
}
