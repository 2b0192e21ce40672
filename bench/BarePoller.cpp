// The yardstick: a bare Qt program that asks for the cursor position every 5 ms.
#include <QApplication>
#include <QCursor>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  volatile int sink = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] { sink = sink + QCursor::pos().x(); });
  timer.start(5);
  return QApplication::exec();
}
