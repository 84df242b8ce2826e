#!/usr/bin/python3
"""Writes templates/vennel_reportgen/templates/reference.docx, the reference
document pandoc takes the DOCX report's styles and page from: pandoc's own
default reference document with an A4 page and 15 mm margins, so that a
180 mm picture fits the text width.

    /usr/bin/python3 scripts/make_reference_docx.py
"""
import os
import subprocess
import zipfile
import io

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "templates", "vennel_reportgen", "templates", "reference.docx")

SECT = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>'
        '<w:pgMar w:top="850" w:right="850" w:bottom="850" w:left="850" '
        'w:header="425" w:footer="425" w:gutter="0"/></w:sectPr>')


def main():
    data = subprocess.run(["/usr/bin/pandoc", "--print-default-data-file", "reference.docx"],
                          check=True, capture_output=True).stdout
    src = zipfile.ZipFile(io.BytesIO(data))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            body = src.read(info.filename)
            if info.filename == "word/document.xml":
                text = body.decode("utf-8")
                assert "<w:sectPr />" in text
                body = text.replace("<w:sectPr />", SECT).encode("utf-8")
            # Fixed stamps keep the file the same from one run to the next.
            out = zipfile.ZipInfo(info.filename, date_time=(2020, 1, 1, 0, 0, 0))
            out.compress_type = zipfile.ZIP_DEFLATED
            dst.writestr(out, body)
    with open(OUT, "wb") as f:
        f.write(buf.getvalue())


if __name__ == "__main__":
    main()
