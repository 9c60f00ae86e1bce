#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vellmora"));
    window.resize(453, 523);
    window.show();
    return application.exec();
}
