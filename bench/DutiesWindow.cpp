// The bare window with only what every start of the widget must do before it rests: a line of
// text in a field, a tray icon, one file fetched over HTTP (the update notice) and a connection
// to the sound server kept open after turning the default sink to full. What is left of the
// widget's cost beside this is its own.
// Usage: duties_window [URL]   (default: the update notice's address in a scratch home)
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <QApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <thread>

namespace {

#define DUTIES_PULSE_FUNCTIONS(X)       \
  X(pa_mainloop_new)                    \
  X(pa_mainloop_get_api)                \
  X(pa_mainloop_run)                    \
  X(pa_context_new)                     \
  X(pa_context_connect)                 \
  X(pa_context_set_state_callback)      \
  X(pa_context_get_state)               \
  X(pa_cvolume_set)                     \
  X(pa_context_set_sink_volume_by_name) \
  X(pa_operation_unref)
struct {
#define DUTIES_DECLARE(name) decltype(&::name) name = nullptr;
  DUTIES_PULSE_FUNCTIONS(DUTIES_DECLARE)
#undef DUTIES_DECLARE
} gPulse;

// As the widget's mixer: libpulse loaded on a thread of its own as it opens (not with the
// program), the default sink turned to full, the connection never closed.
void OpenMixer() {
  std::thread([] {
    void* library = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
#define DUTIES_RESOLVE(name) \
  gPulse.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));
    DUTIES_PULSE_FUNCTIONS(DUTIES_RESOLVE)
#undef DUTIES_RESOLVE
    pa_mainloop* loop = gPulse.pa_mainloop_new();
    pa_context* context = gPulse.pa_context_new(gPulse.pa_mainloop_get_api(loop), "duties");
    gPulse.pa_context_set_state_callback(
        context,
        [](pa_context* c, void*) {
          if (gPulse.pa_context_get_state(c) != PA_CONTEXT_READY) return;
          pa_cvolume full;
          gPulse.pa_cvolume_set(&full, 1, PA_VOLUME_NORM);
          pa_operation* op = gPulse.pa_context_set_sink_volume_by_name(c, "@DEFAULT_SINK@", &full,
                                                                       nullptr, nullptr);
          if (op != nullptr) gPulse.pa_operation_unref(op);
        },
        nullptr);
    gPulse.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    gPulse.pa_mainloop_run(loop, nullptr);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setFixedSize(234, 66);
  QLineEdit field(&window);
  field.setGeometry(26, 25, 112, 16);
  field.setText(QStringLiteral("Morning Tram"));
  window.show();

  OpenMixer();
  QPixmap picture(16, 16);
  picture.fill(Qt::darkCyan);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.show();
  QNetworkAccessManager network;
  const QUrl url(argc > 1 ? QString::fromLocal8Bit(argv[1])
                          : QStringLiteral("http://127.0.0.1:24780/images/synch.dat"));
  QNetworkReply* reply = network.get(QNetworkRequest(url));
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  return app.exec();
}
