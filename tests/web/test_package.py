"""The player as web developers take it in: its size against its budget,
the ES module under
<script type="module">, the classic script from another folder than the
page's, the wasm attribute and KafloPlayer.wasm; and the npm package
(scripts/build-web's tarball) installed into an empty folder, its types
checked by TypeScript and a page importing it bundled by esbuild, both from
the npm registry, then played in chromium."""

import glob
import json
import os
import shutil
import subprocess
import unittest

import kaflo_web

# scripts/build-web's folder: the npm package, the size it wrote.
BUILD = os.environ.get("KAFLO_WEB_BUILD", "")
PACKAGE_DIR = os.path.join(BUILD, "npm")
BUDGET = 48 * 1024  # bytes at gzip -9 for kaflo-player.js and its wasm
PLAYER = "<kaflo-player id='p' src='/data/caribou.txt' height='20' fps='5' scale='1'{}></kaflo-player>"


class Package(kaflo_web.PageTest):
    def page(self, name, head, attributes=""):
        html = ("<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='icon' href='data:,'>"
                f"{kaflo_web.TIMER_PROBE}{head}</head><body>{PLAYER.format(attributes)}</body></html>")
        return self.data_file(name, html.encode())

    def plays(self, path, what):
        self.browser.get(self.server.url + path)
        p = self.wait_for("return document.getElementById('p')")
        self.wait_for("return arguments[0].picture >= 1", p, message=what)
        self.browser.execute_async_script(
            "arguments[0].pause(); arguments[0].seek(12).then(arguments[1])", p)
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "12", "caribou.txt", "20", "5"), what)
        return p

    def copy_site(self, folder):
        os.makedirs(os.path.join(self.data, folder), exist_ok=True)
        for name in ("kaflo-player.js", "kaflo-player.mjs", "kaflo-player.wasm"):
            shutil.copy(os.path.join(kaflo_web.SITE, name), os.path.join(self.data, folder))

    def test_the_module_and_the_script_find_their_wasm(self):
        self.copy_site("lib/v1")
        self.copy_site("elsewhere")
        cases = [
            ("the module", "<script type='module' src='/data/lib/v1/kaflo-player.mjs'></script>", ""),
            ("the module imported", "<script type='module'>import { KafloPlayer } from "
             "'/data/lib/v1/kaflo-player.mjs'; window.exported = KafloPlayer;</script>", ""),
            ("the script, from another folder",
             "<script src='/data/lib/v1/kaflo-player.js'></script>", ""),
            ("the script, loaded late", "<script>const s = document.createElement('script');"
             "s.src = '/data/lib/v1/kaflo-player.js'; document.head.appendChild(s);</script>", ""),
            ("a wasm attribute", "<script src='/data/lib/v1/kaflo-player.js'></script>",
             " wasm='/data/elsewhere/kaflo-player.wasm'"),
        ]
        for i, (what, head, attributes) in enumerate(cases):
            with self.subTest(what):
                self.server.requests.clear()
                self.plays(self.page(f"page{i}.html", head, attributes), what)
                wasm = [path for path, _ in self.server.requests if path.endswith(".wasm")]
                expected = ("/data/elsewhere/kaflo-player.wasm" if attributes
                            else "/data/lib/v1/kaflo-player.wasm")
                self.assertIn(expected, wasm)
                if "imported" in what:
                    self.assertTrue(self.js("return exported === customElements.get('kaflo-player')"))

    def test_the_script_and_the_wasm_keep_to_their_budget(self):
        with open(os.path.join(BUILD, "kaflo-player.size"), encoding="utf-8") as f:
            total, js, wasm = (int(n) for n in f.read().split())
        self.assertEqual(total, js + wasm)
        for name, size in (("kaflo-player.js", js), ("kaflo-player.wasm", wasm)):
            self.assertEqual(os.path.getsize(os.path.join(kaflo_web.SITE, name + ".gz")), size)
        self.assertLessEqual(total, BUDGET, f"{total / 1024:.1f} KiB gzip'd")

    def test_the_npm_package_installed_bundled_and_played(self):
        tarballs = glob.glob(os.path.join(PACKAGE_DIR, "kaflo-player-*.tgz"))
        self.assertEqual(len(tarballs), 1, f"one tarball in {PACKAGE_DIR}")
        app = os.path.join(self.data, "app")
        os.makedirs(app)
        with open(os.path.join(app, "package.json"), "w", encoding="utf-8") as f:
            json.dump({"name": "app", "private": True}, f)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error",
                        "--offline", tarballs[0]], cwd=app, check=True,
                       stdin=subprocess.DEVNULL, timeout=120)
        installed = os.path.join(app, "node_modules", "kaflo-player")
        with open(os.path.join(installed, "package.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["name"], "kaflo-player")
        self.assertEqual(manifest["exports"]["."]["import"], "./kaflo-player.mjs")
        for name in ("kaflo-player.mjs", "kaflo-player.js", "kaflo-player.wasm",
                     manifest["types"]):
            self.assertTrue(os.path.isfile(os.path.join(installed, name)), name)

        # Its types, as a TypeScript page uses them.
        typescript = kaflo_web.npm_install("typescript", "typescript@5")
        with open(os.path.join(app, "main.ts"), "w", encoding="utf-8") as f:
            f.write("import { KafloPlayer } from 'kaflo-player';\n"
                    "KafloPlayer.wasm = '/data/app/kaflo-player.wasm';\n"
                    "const p: KafloPlayer = document.querySelector('kaflo-player')!;\n"
                    "p.addEventListener('kaflo-length', (e) => console.log(e.detail.pictures * 2));\n"
                    "p.speed = 2;\n"
                    "const next: Promise<void> = p.step();\n"
                    "void next.then(() => p.seek(p.picture + 1));\n"
                    "const n: number | null = p.pictures;\n"
                    "console.log(n, p.state === 'waiting', p.screenText().length);\n")
        subprocess.run(["node", os.path.join(typescript, "bin", "tsc"), "--noEmit", "--strict",
                        "--target", "es2020", "--module", "es2020", "--moduleResolution",
                        "bundler", "--lib", "es2020,dom", "main.ts"],
                       cwd=app, check=True, stdin=subprocess.DEVNULL, timeout=120)

        # A page that imports it, bundled; the wasm copied beside the bundle.
        esbuild = kaflo_web.npm_install("esbuild", "esbuild@0")
        with open(os.path.join(app, "main.js"), "w", encoding="utf-8") as f:
            f.write("import { KafloPlayer } from 'kaflo-player';\n"
                    "window.exported = KafloPlayer;\n")
        os.makedirs(os.path.join(app, "dist"))
        subprocess.run([os.path.join(esbuild, "bin", "esbuild"), "main.js", "--bundle",
                        "--format=esm", "--outfile=dist/main.js", "--log-level=warning"],
                       cwd=app, check=True, stdin=subprocess.DEVNULL, timeout=120)
        shutil.copy(os.path.join(installed, "kaflo-player.wasm"), os.path.join(app, "dist"))
        page = self.page("bundled.html", "<script type='module' src='/data/app/dist/main.js'></script>")
        self.plays(page, "the bundled page")
        self.assertTrue(self.js("return exported === customElements.get('kaflo-player')"))


if __name__ == "__main__":
    unittest.main()
