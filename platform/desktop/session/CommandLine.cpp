/*
 * Turns argv into a CommandLine value. The options are declared first, the whole line is parsed
 * once, and the first outcome that fits wins: a parse error, a stray argument, help, version, else
 * a normal run. Nothing is printed and the process is not ended here, so the caller has to act on
 * the action and text it gets back.
 */
#include "platform/desktop/session/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "rules/Version.h"

namespace platform::desktop {

namespace {

// What QGuiApplication and QApplication read from the command line themselves.
constexpr const char* kQtValueOptions[] = {"platform",        "platformpluginpath",
                                           "platformtheme",   "plugin",
                                           "qwindowgeometry", "geometry",
                                           "qwindowtitle",    "title",
                                           "qwindowicon",     "icon",
                                           "display",         "session",
                                           "style",           "stylesheet",
                                           "qmljsdebugger",   "name",
                                           "visual"};
// Kept apart from the options above because these take no value: in "-title x" the x belongs to
// the option, while in "-sync x" it is left over as a stray argument and the line is refused.
constexpr const char* kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Just the last part of the path, so "/opt/bin/player" gives "player". A missing, null or empty
// argv[0], or one ending in a slash, gives the fixed name instead.
QString ProgramName(int argc, char** argv) {
  const QString name = argc > 0 && argv[0] != nullptr
                           ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                           : QString();
  return name.isEmpty() ? QStringLiteral("vindaro") : name;
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
  QCommandLineParser parser;
  // Qt's options are single-dash words: "-platform" is one option, not seven letters.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "A tiny desktop music widget: type a song name, press Enter, and it plays.\n"
      "Started again, it shows the running widget.\n"
      "Qt's own options (-platform, -display, -style ...) are accepted too.");
  const QCommandLineOption help({"h", "help"}, "Shows this help and ends.");
  const QCommandLineOption version("version", "Shows the version and ends.");
  const QCommandLineOption verbose(
      {"v", "verbose"},
      "Writes diagnostics to stderr (the categories vindaro.*; QT_LOGGING_RULES does the same).");
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(verbose);
  for (const char* name : kQtValueOptions) {
    // Naming a value is what makes the parser take the next word with the option; without it that
    // word would count as a stray argument.
    QCommandLineOption option(name, QString(), "value");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kQtFlagOptions) {
    QCommandLineOption option(name);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  // The program's name stays in the list, since the parser skips the first entry.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const QString program = ProgramName(argc, argv);

  CommandLine line;
  // Unlike process(), parse() reports an error by returning false and neither prints nor exits. As
  // this comes before the help check, "--help --bogus" is refused.
  if (!parser.parse(arguments)) {
    line.action = CommandLine::Action::Refuse;
    line.text = (program + ": " + parser.errorText() + "\nTry '" + program +
                 " --help' for more information.\n")
                    .toStdString();
    return line;
  }
  if (!parser.positionalArguments().isEmpty()) {
    line.action = CommandLine::Action::Refuse;
    line.text = (program + ": unexpected argument '" + parser.positionalArguments().first() +
                 "'; the song name is typed into the widget.\nTry '" + program +
                 " --help' for more information.\n")
                    .toStdString();
    return line;
  }
  // Set ahead of the help and version branches, so both flags are filled in for every line that is
  // not refused.
  line.verbose = parser.isSet(verbose);
  line.platformArgument = parser.isSet("platform");
  if (parser.isSet(help)) {
    line.action = CommandLine::Action::Help;
    // Without an application the parser cannot know the program's name: it leaves a mark.
    line.text = parser.helpText().replace("<executable_name>", program).toStdString();
  } else if (parser.isSet(version)) {
    // Reached only without the help option: given both, help wins.
    line.action = CommandLine::Action::Version;
    line.text = "Vindaro " + version::Text() + "\n";
  }
  // With neither option the action is still Run and the text empty.
  return line;
}

}  // namespace platform::desktop
