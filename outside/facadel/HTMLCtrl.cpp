/*
 * Holds one Qt text document and shows it in a child window. ShowText and size changes wrap the
 * document to the client width; OnPaint draws it into an image, copies that to the window and
 * reports where the links lie. The text is drawn at the origin without scrolling, so client and
 * document coordinates are the same and a stylus point can be looked up in the layout as it is. A
 * press remembers the target under it; the release compares and tells the parent.
 */
#include "outside/facadel/HTMLCtrl.h"

#include "platform/controls/ControlSupport.h"
#include "platform/gdi/DC.h"
#include "platform/gdi/Surface.h"
#include "platform/gdi/TextLog.h"
#include "platform/ui/ScreenParts.h"
#include "platform/ui/WindowDC.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <vector>

IMPLEMENT_DYNAMIC(CHTMLCtrl, CWnd)
IMPLEMENT_DYNAMIC(CFeatureText, CHTMLCtrl)

BEGIN_MESSAGE_MAP(CHTMLCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {

QString ToQString(const CString& text) {
    return QString::fromWCharArray(static_cast<LPCTSTR>(text), text.GetLength());
}

CString FromQString(const QString& text) {
    const std::wstring wide = text.toStdWString();
    return CString(wide.c_str());
}

QColor ToQColor(COLORREF colour) {
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// The handheld's viewer takes a colour attribute written as six hex digits without its "#"
// (the monitor's status page is written so); Qt's reader warns and drops it.
QString WithColourMarks(const QString& html) {
    // The six digits must follow the equals sign, with at most a quote and white space between,
    // and end at a quote, white space or closing angle bracket: color="ff0000" becomes
    // color="#ff0000", while a value with its # or with eight digits is left alone.
    static const QRegularExpression bareColour(
        QStringLiteral(R"((color\s*=\s*"?)([0-9a-f]{6})(?=["\s>]))"),
        QRegularExpression::CaseInsensitiveOption);
    QString marked = html;
    return marked.replace(bareColour, QStringLiteral("\\1#\\2"));
}

} // namespace

CHTMLCtrl::CHTMLCtrl() : m_crBackground(GetSysColor(COLOR_WINDOW)) {
    // Qt needs its application object before fonts and text documents can be used, so this comes
    // before the document is made.
    platform::gdi::EnsureGuiApplication();
    m_document = std::make_unique<QTextDocument>();
    QFont font = platform::gdi::TextFont(kFontPixels);
    m_document->setDefaultFont(font);
    m_document->setDocumentMargin(2);
}

CHTMLCtrl::~CHTMLCtrl() {
    if (m_hWnd) {
        // An empty list replaces the reported links while the handle still names this window.
        platform::ui::ReportScreenParts(m_hWnd, {});
        DestroyWindow();
    }
}

BOOL CHTMLCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    if (!pParentWnd || !pParentWnd->m_hWnd)
        return FALSE;
    if (!CWnd::Create(nullptr, L"", dwStyle | WS_CHILD, rect, pParentWnd, nID))
        return FALSE;
    // Only now is there a client width; text set before Create was wrapped to a width of 1.
    Layout();
    return TRUE;
}

void CHTMLCtrl::ShowText(const CString& html) {
    m_strHtml = html;
    m_document->setHtml(WithColourMarks(ToQString(html)));
    // A press on the old text must not pair with a release on the new one.
    m_strPressedLink.Empty();
    Layout();
    if (m_hWnd)
        Invalidate(FALSE);
}

CString CHTMLCtrl::GetPlainText() const {
    return FromQString(m_document->toPlainText());
}

void CHTMLCtrl::SetBackgroundColor(COLORREF colour) {
    m_crBackground = colour;
    if (m_hWnd)
        Invalidate(FALSE);
}

void CHTMLCtrl::Layout() const {
    CRect client(0, 0, 0, 0);
    if (m_hWnd)
        GetClientRect(&client);
    m_document->setTextWidth(std::max<int>(client.Width(), 1));
}

CString CHTMLCtrl::LinkAt(CPoint point) const {
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    if (!layout)
        return CString();
    return FromQString(layout->anchorAt(QPointF(point.x, point.y)));
}

void CHTMLCtrl::OnSize(UINT, int, int) {
    Layout();
    Invalidate(FALSE);
}

BOOL CHTMLCtrl::OnEraseBkgnd(CDC*) {
    // OnPaint covers the whole client area, background included, so erasing first would only
    // flicker.
    return TRUE;
}

void CHTMLCtrl::OnPaint() {
    // Made before the empty check, since the paint DC is what marks the area as painted; without
    // it WM_PAINT would keep coming.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    // Qt lays out and draws the text into an image, which the DC then copies.
    QImage image(client.Width(), client.Height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ToQColor(m_crBackground));
    {
        // The inner block ends the painter before the image is turned into a bitmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, ToQColor(GetSysColor(COLOR_WINDOWTEXT)));
        context.palette.setColor(QPalette::Link, ToQColor(RGB(0, 0, 255)));
        m_document->documentLayout()->draw(&painter, context);
    }
    HBITMAP bitmap = platform::gdi::CreateBitmapFromImage(image);
    if (!bitmap)
        return;
    platform::gdi::RecordDocumentText(bitmap, *m_document, QPoint(0, 0));
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(static_cast<HGDIOBJ>(bitmap));
    dc.BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
    memory.DeleteDC();
    DeleteObject(bitmap);
    ReportLinks();
}

void CHTMLCtrl::ReportLinks() const {
    // A link is a part of a line of text, not a window: each is reported where it is laid out,
    // named by its text, so that it can be found as the user finds it.
    std::vector<platform::ui::ScreenPart> parts;
    const int id = GetDlgCtrlID();
    QAbstractTextDocumentLayout* layout = m_document->documentLayout();
    for (QTextBlock block = m_document->begin(); layout && block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            if (!piece.isValid() || !piece.charFormat().isAnchor())
                continue;
            // Fragment positions count from the start of the document, line positions from the
            // start of the block. With the block at 40 and a link of 10 characters at 46, first is
            // 6 and end is 16; if the first line holds characters 0 to 11, the link gives two
            // parts, 6 to 12 and 12 to 16, ends excluded.
            const int first = piece.position() - block.position();
            const int end = first + piece.length();
            for (int index = 0; index < lines->lineCount(); ++index) {
                const QTextLine line = lines->lineAt(index);
                const int from = std::max(first, line.textStart());
                const int to = std::min(end, line.textStart() + line.textLength());
                if (from >= to)
                    continue;
                const QRectF box(origin.x() + line.cursorToX(from), origin.y() + line.y(),
                                 line.cursorToX(to) - line.cursorToX(from), line.height());
                // Rounded outward to whole pixels; QRect's right and bottom are the last pixels
                // inside, so RECT's excluded edges need one more.
                const QRect shown = box.toAlignedRect();
                parts.push_back(
                    {id, piece.text().mid(from - first, to - from).toStdWString(),
                     RECT{shown.left(), shown.top(), shown.right() + 1, shown.bottom() + 1}});
            }
        }
    }
    platform::ui::ReportScreenParts(m_hWnd, std::move(parts));
}

void CHTMLCtrl::OnLButtonDown(UINT, CPoint point) {
    m_strPressedLink = LinkAt(point);
}

void CHTMLCtrl::OnLButtonUp(UINT, CPoint point) {
    // A link counts when the stylus goes down and up on the same one.
    const CString link = LinkAt(point);
    const bool tapped = !link.IsEmpty() && link == m_strPressedLink;
    m_strPressedLink.Empty();
    if (!tapped)
        return;
    NMHTMLLINK notify{};
    // The local copy keeps the target alive through the call, even if the parent's handler changes
    // this control's text.
    notify.szTarget = link;
    platform::controls::NotifyParent(m_hWnd, kLinkNotification, &notify.hdr);
}

CFeatureText::CFeatureText() {
    m_crBackground = GetSysColor(COLOR_BTNFACE);
}
