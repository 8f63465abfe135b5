// The yardstick of the host's start: a Qt program with nothing of the suite, which shows a
// window of the handheld's screen size and says "painted" when its first paint is done, then
// ends. Headless it runs on Qt's offscreen platform, as the host's drawing does.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kScreenWidth = 240;
constexpr int kScreenHeight = 320;

class FirstPaint : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect whole(QPoint(0, 0), size());
        painter.fillRect(whole, Qt::white);
        painter.drawText(whole, Qt::AlignCenter, QStringLiteral("Ready"));
        if (!painted) {
            painted = true;
            std::printf("painted\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool painted = false;
};

} // namespace

int main(int argc, char** argv) {
    if (const char* headless = std::getenv("KV_HEADLESS");
        headless && std::strcmp(headless, "1") == 0)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    FirstPaint window;
    window.resize(kScreenWidth, kScreenHeight);
    window.show();
    return app.exec();
}
