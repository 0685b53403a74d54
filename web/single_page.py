# SPDX-License-Identifier: MIT
"""Writes quib.html: the page with everything it needs inside it, so that it
works when opened from a file (a file URL lets a page load neither modules nor
.wasm files beside it).

    python3 single_page.py OUT.html INDEX.html WEB_DIR WASM...

The page's modules (app.js and what it imports, relative imports only) become
one inline module script, each imported module wrapped in a function of its
own that returns what it exports; the stylesheet and the boot script go
inline too, the icon becomes a data URL, and each .wasm file a base64 data
block named after the file, which quib.mjs reads instead of fetching. The
security policy allows the inline script and style by their hashes.
"""
import base64
import hashlib
import os
import re
import sys

IMPORT = re.compile(r"^import\s*\{([^}]*)\}\s*from\s*'(\./[^']+)';\s*$", re.M)
EXPORT = re.compile(r"^export\s+((?:async\s+)?function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)", re.M)
LEFT_OVER = re.compile(r"^\s*(import|export)\b(?!\()", re.M)


def module_var(path):
    return "__" + re.sub(r"\W", "_", os.path.basename(path))


def bundle(entry):
    """The text of one module script holding `entry` and its imports."""
    done = {}
    order = []

    def visit(path, stack):
        if path in done:
            return
        if path in stack:
            sys.exit("single_page.py: %s imports itself through %s" % (path, " -> ".join(stack)))
        with open(path, encoding="utf-8") as f:
            text = f.read()
        imports = IMPORT.findall(text)
        for _, target in imports:
            visit(os.path.normpath(os.path.join(os.path.dirname(path), target)), stack + [path])

        def rewrite(m):
            names = [n.strip() for n in m.group(1).split(",") if n.strip()]
            fields = ", ".join(n.replace(" as ", ": ") for n in names)
            target = os.path.normpath(os.path.join(os.path.dirname(path), m.group(2)))
            return "const { %s } = %s;" % (fields, module_var(target))

        text = IMPORT.sub(rewrite, text)
        exported = [m.group(2) for m in EXPORT.finditer(text)]
        text = EXPORT.sub(lambda m: m.group(1) + " " + m.group(2), text)
        left = LEFT_OVER.search(text)
        if left:
            line = text[: left.start()].count("\n") + 1
            sys.exit("single_page.py: %s:%d: an import or export this script cannot inline" % (path, line))
        done[path] = (text, exported)
        order.append(path)

    visit(os.path.normpath(entry), [])
    pieces = []
    for path in order:
        text, exported = done[path]
        name = os.path.basename(path)
        if path == os.path.normpath(entry):
            pieces.append("// %s\n%s" % (name, text))
        else:
            pieces.append("// %s\nconst %s = await (async () => {\n%s\nreturn { %s };\n})();\n"
                          % (name, module_var(path), text, ", ".join(exported)))
    return "\n".join(pieces)


def sha256(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main():
    out, index, web_dir, wasm_files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    with open(index, encoding="utf-8") as f:
        page = f.read()

    def read(name):
        with open(os.path.join(web_dir, name), encoding="utf-8") as f:
            return f.read()

    script = bundle(os.path.join(web_dir, "app.js"))
    boot = read("boot.js")
    style = read("style.css")
    icon = base64.b64encode(read("favicon.svg").encode("utf-8")).decode()
    blocks = "".join(
        '<script type="application/wasm+base64" id="%s">\n%s\n</script>\n'
        % (os.path.basename(w), base64.encodebytes(open(w, "rb").read()).decode().strip())
        for w in wasm_files)
    policy = ("default-src 'none'; script-src %s %s 'wasm-unsafe-eval'; style-src %s; connect-src blob:; "
              "frame-src 'self'; img-src data:; base-uri 'none'; form-action 'none'"
              % (sha256(boot), sha256(script), sha256(style)))

    replacements = [
        (r'<meta http-equiv="Content-Security-Policy" content="[^"]*">',
         '<meta http-equiv="Content-Security-Policy" content="%s">' % policy),
        (r'<link rel="icon" href="favicon.svg" type="image/svg\+xml">',
         '<link rel="icon" href="data:image/svg+xml;base64,%s" type="image/svg+xml">' % icon),
        (r'<link rel="stylesheet" href="style.css">', "<style>%s</style>" % style),
        (r'<script src="boot.js"></script>', "<script>%s</script>" % boot),
        (r'<script type="module" src="app.js"></script>', '%s<script type="module">%s</script>' % (blocks, script)),
    ]
    for pattern, replacement in replacements:
        page, n = re.subn(pattern, lambda m: replacement, page)
        if n != 1:
            sys.exit("single_page.py: %s does not hold %s once" % (index, pattern))
    for name, text in (("a module", script), ("boot.js", boot), ("style.css", style)):
        if "</script" in text.lower() or "</style" in text.lower():
            sys.exit("single_page.py: %s holds an end tag that would end its inline element" % name)
    with open(out, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
