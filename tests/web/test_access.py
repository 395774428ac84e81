"""The player for assistive technology: the canvas's accessible name, a
live region that says the state and the last screen only, and axe-core
(from the npm registry) on the demo page."""

import os
import time
import unittest

import kaflo_web

CARIBOU = {"src": "/data/caribou.txt", "height": "20", "fps": "10", "scale": "1"}


class Access(kaflo_web.PageTest):
    def names_of_images(self):
        """The accessible names of the page's images, as chromium computes them."""
        root = self.browser.execute_cdp_cmd("DOM.getDocument", {"depth": -1, "pierce": True})
        nodes = self.browser.execute_cdp_cmd("Accessibility.queryAXTree", {
            "nodeId": root["root"]["nodeId"], "role": "image"})["nodes"]
        return [n["name"]["value"] for n in nodes if "name" in n]

    def test_the_canvas_has_a_name(self):
        self.add_player(CARIBOU, "a")
        self.add_player({**CARIBOU, "src": "/data/blocks.txt?v=2#top"}, "b")
        self.add_player({**CARIBOU, "aria-label": "A caribou under the moon"}, "c")
        self.assertEqual(sorted(self.names_of_images()),
                         ["A caribou under the moon", "kaflo animation: blocks.txt",
                          "kaflo animation: caribou.txt"])

    def test_the_live_region_says_the_state_and_the_last_screen(self):
        self.js("window.said = [];")
        p = self.add_player(CARIBOU)
        self.js("new MutationObserver(() => said.push(arguments[0].shadowRoot"
                ".querySelector('[aria-live]').textContent)).observe(arguments[0].shadowRoot"
                ".querySelector('[aria-live]'), {childList: true, characterData: true,"
                " subtree: true})", p)
        self.wait_for("return arguments[0].picture >= 1", p)
        time.sleep(3)  # thirty pictures
        self.js("arguments[0].pause()", p)
        self.press_key(p, "\ue007")
        self.wait_state(p, "ended")
        # "Playing" (unless it came before the observer), the pause, the
        # banner: never a picture's screen.
        said = [s for s in self.js("return said") if s != "Playing"]
        self.assertEqual(len(said), 2, said)
        self.assertRegex(said[0], r"^Paused at picture \d+ of 73$")
        self.assertEqual(said[1], self.js("return arguments[0].screenText()", p))
        self.assertIn("MoRiBaN", said[1])

    def test_axe_finds_nothing_serious_on_the_demo_page(self):
        axe = kaflo_web.npm_install("axe-core", "axe-core@4")
        with open(os.path.join(axe, "axe.min.js"), encoding="utf-8") as f:
            source = f.read()
        self.browser.get(self.server.url + "/index.html")
        players = self.browser.find_elements("css selector", "kaflo-player")
        for p in players:
            self.wait_for("return arguments[0].picture >= 1", p)
        self.js(source)
        result = self.browser.execute_async_script(
            "axe.run(document).then((r) => arguments[0](r.violations.map((v) => "
            "[v.id, v.impact, v.nodes.map((n) => n.target.join(' '))])))")
        serious = [v for v in result if v[1] in ("serious", "critical")]
        self.assertEqual(serious, [])


if __name__ == "__main__":
    unittest.main()
