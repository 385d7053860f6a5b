// Typesets the user guide (an HTML source kept beside this file) into the
// PDF that panoview's help button opens: make_pdf <guide.html> <out.pdf>.
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <guide.html> <out.pdf>\n", argv[0]);
    return 2;
  }
  QFile source(QString::fromLocal8Bit(argv[1]));
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument doc;
  doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(source).absolutePath() + "/"));
  QFont font("DejaVu Sans");
  font.setPointSize(10);
  doc.setDefaultFont(font);
  doc.setHtml(QString::fromUtf8(source.readAll()));

  // Written under a temporary name and renamed, so a failed run leaves no half guide.
  const QString out = QString::fromLocal8Bit(argv[2]);
  const QString temp = out + ".part";
  {
    QPdfWriter pdf(temp);
    pdf.setTitle("VQ 360 Video - User Guide");
    pdf.setCreator("VQ 360");
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    pdf.setResolution(300);
    doc.print(&pdf);
  }
  QFile::remove(out);
  if (!QFile::rename(temp, out)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
