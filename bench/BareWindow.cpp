// A bare frameless 234 x 66 Qt window: what launching and resting cost before any of the
// widget's own work.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setFixedSize(234, 66);
  window.show();
  return app.exec();
}
