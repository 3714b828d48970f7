#!/usr/bin/env python3
"""Makes the whole-document fixtures of the reader's tests.

Each .fodt source beside this script is converted to .docx by LibreOffice
(headless), unzipped, and its parts wrapped into one Flat OPC package
(<name>.xml), the single-file form the reader accepts.

Needs LibreOffice Writer (Debian: libreoffice-writer-nogui); only for making
fixtures, not for building or testing.

    python3 make_fixtures.py
"""
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
XML_DECL = re.compile(r"^\s*<\?xml[^>]*\?>\s*")


def to_flat_opc(docx: pathlib.Path) -> str:
    parts = []
    with zipfile.ZipFile(docx) as z:
        for name in sorted(z.namelist()):
            if not (name.endswith(".xml") or name.endswith(".rels")):
                continue
            xml = z.read(name).decode("utf-8")
            xml = XML_DECL.sub("", xml, count=1)
            parts.append(
                f'<pkg:part pkg:name="/{name}" pkg:contentType="application/xml">'
                f"<pkg:xmlData>{xml}</pkg:xmlData></pkg:part>"
            )
    return (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<?mso-application progid="Word.Document"?>\n'
        '<pkg:package xmlns:pkg="http://schemas.microsoft.com/office/2006/xmlPackage">'
        + "".join(parts)
        + "</pkg:package>\n"
    )


def main() -> int:
    sources = sorted(HERE.glob("*.fodt"))
    with tempfile.TemporaryDirectory() as tmp:
        profile = pathlib.Path(tmp) / "profile"
        for src in sources:
            subprocess.run(
                ["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                 "--convert-to", "docx:MS Word 2007 XML", "--outdir", tmp, str(src)],
                check=True, stdout=subprocess.DEVNULL)
            docx = pathlib.Path(tmp) / (src.stem + ".docx")
            out = HERE / (src.stem + ".xml")
            out.write_text(to_flat_opc(docx), encoding="utf-8")
            print(f"wrote {out.name} ({out.stat().st_size} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
