"""Playing in the page: step and seek, the clock's states, two players side
by side, a new file while playing, and an element taken out of the page."""

import time
import unittest

import kaflo_web

CARIBOU = {"src": "/data/caribou.txt", "height": "20", "fps": "5", "scale": "1"}


class Playback(kaflo_web.PageTest):
    def test_step_and_seek(self):
        p = self.add_player(CARIBOU, paused=True)
        self.wait_for("return arguments[0].state === 'paused' && arguments[0].picture === 1", p,
                      message="paused on picture 1")
        time.sleep(0.5)  # two pictures' time at 5 a second: it stays paused
        self.assertEqual(self.js("return [arguments[0].state, arguments[0].picture]", p),
                         ["paused", 1])
        steps = [("step", None, 2), ("step", None, 3), ("seek", 30, 30), ("step", None, 31),
                 ("seek", 4, 4)]
        for action, n, picture in steps:
            with self.subTest(action=action, n=n):
                if action == "step":
                    self.js("arguments[0].step()", p)
                else:
                    self.js("arguments[0].seek(arguments[1])", p, n)
                self.wait_for("return arguments[0].picture === arguments[1] && "
                              "arguments[0].state === 'paused'", p, picture,
                              message=f"picture {picture}, paused")
                self.assert_same_picture(
                    self.canvas_image(p),
                    self.render("--picture", str(picture), "caribou.txt", "20", "5"),
                    f"picture {picture}")
        self.js("arguments[0].play()", p)
        self.wait_for("return arguments[0].state === 'playing' && arguments[0].picture >= 6", p,
                      message="playing on")

    def test_seek_past_the_end_waits_for_a_key_on_the_last_picture(self):
        p = self.add_player(CARIBOU)
        self.wait_for("return arguments[0].picture >= 1", p)
        self.js("arguments[0].seek(10000)", p)
        self.wait_state(p, "waiting")
        last = self.js("return arguments[0].picture", p)
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", str(last), "caribou.txt", "20", "5"),
                                 "the last picture")
        self.press_key(p)
        self.wait_state(p, "ended")
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--banner", "caribou.txt", "20", "5"), "the banner")

    def test_two_players_are_independent(self):
        a = self.add_player(CARIBOU, "a")
        b = self.add_player({"src": "/data/blocks.txt", "height": "22", "fps": "10",
                             "scale": "1"}, "b")
        self.wait_for("return arguments[0].picture >= 2 && arguments[1].picture >= 2", a, b,
                      message="both playing")
        self.js("arguments[0].pause(); arguments[0].seek(9)", a)
        self.wait_for("return arguments[0].picture === 9", a)
        self.press_key(b)
        self.wait_state(b, "ended")
        self.assertEqual(self.js("return [arguments[0].state, arguments[0].picture]", a),
                         ["paused", 9])
        self.assert_same_picture(self.canvas_image(a),
                                 self.render("--picture", "9", "caribou.txt", "20", "5"),
                                 "the first player's picture 9")
        self.assert_same_picture(self.canvas_image(b),
                                 self.render("--banner", "blocks.txt", "22", "10"),
                                 "the second player's banner")

    def test_a_new_file_while_playing_starts_over(self):
        p = self.add_player(CARIBOU)
        self.wait_for("return arguments[0].picture >= 3", p)
        self.js("arguments[0].pictures = [];"
                "arguments[0].setAttribute('src', '/data/blocks.txt');"
                "arguments[0].setAttribute('height', '22')", p)
        self.wait_for("return arguments[0].pictures.length >= 2", p)
        self.assertEqual(self.js("return arguments[0].pictures.slice(0, 2)", p), [1, 2])
        self.js("arguments[0].pause(); arguments[0].seek(5)", p)
        self.wait_for("return arguments[0].picture === 5 && arguments[0].state === 'paused'", p)
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "5", "blocks.txt", "22", "5"),
                                 "picture 5 of the new file")

    def test_removed_while_playing_leaves_no_timer(self):
        p = self.add_player({**CARIBOU, "fps": "20"})
        self.wait_for("return arguments[0].picture >= 3", p)
        self.assertGreater(self.js("return pendingTimers()"), 0)
        self.js("window.kept = arguments[0]; arguments[0].remove()", p)
        count = self.js("return kept.pictures.length")
        time.sleep(0.5)  # ten pictures' time
        self.assertEqual(self.js("return pendingTimers()"), 0)
        self.assertEqual(self.js("return kept.pictures.length"), count)
        # Put back, it plays again from the start.
        self.js("kept.pictures = []; document.body.appendChild(kept)")
        self.wait_for("return kept.pictures.length >= 2")
        self.assertEqual(self.js("return kept.pictures.slice(0, 2)"), [1, 2])

    def test_states_and_events(self):
        self.js("window.states = [];"
                "document.addEventListener('kaflo-state', (e) => states.push(e.detail.state), true)")
        p = self.add_player({**CARIBOU, "fps": "50"})
        self.wait_state(p, "waiting")
        pictures = self.js("return arguments[0].pictures", p)
        self.assertEqual(pictures, list(range(1, len(pictures) + 1)))
        self.press_key(p)
        self.wait_state(p, "ended")
        self.assertEqual(self.js("return states"), ["playing", "waiting", "ended"])

    def test_speed_multiplies_the_rate(self):
        p = self.add_player({**CARIBOU, "fps": "2"})
        self.wait_for("return arguments[0].picture >= 1", p)
        self.js("arguments[0].speed = 50", p)
        # 2 pictures a second times 50: the file's 70-odd pictures in seconds.
        self.wait_state(p, "waiting")
        with self.assertRaises(Exception):
            self.js("arguments[0].speed = 0", p)
        self.js("window.pageErrors = []")

    def test_the_controls_bar(self):
        plain = self.add_player(CARIBOU, "plain")
        self.assertFalse(self.js("return arguments[0].shadowRoot.querySelector('.bar')"
                                 ".checkVisibility()", plain))
        p = self.add_player({**CARIBOU, "controls": ""})
        self.wait_for("return arguments[0].picture >= 1", p)
        bar = p.shadow_root
        play = bar.find_element("css selector", ".play")
        play.click()
        self.wait_state(p, "paused")
        at = self.js("return arguments[0].picture", p)
        bar.find_element("css selector", ".step").click()
        self.wait_for("return arguments[0].picture === arguments[1]", p, at + 1)
        self.assertEqual(self.js("return arguments[0].state", p), "paused")
        # The keys of the bar's buttons are theirs, not the program's.
        play.send_keys(" ")
        self.wait_state(p, "playing")
        self.js("const s = arguments[0].shadowRoot.querySelector('.speed');"
                "s.value = '4'; s.dispatchEvent(new Event('change'))", p)
        self.assertEqual(self.js("return arguments[0].speed", p), 4)

    def test_focus_and_keys(self):
        p = self.add_player(CARIBOU)
        self.wait_for("return arguments[0].picture >= 1", p)
        self.assertEqual(self.js("return arguments[0].tabIndex", p), 0)
        # A key elsewhere on the page is not the player's.
        self.js("document.body.tabIndex = -1; document.body.focus();"
                "document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'x', bubbles: true}))")
        time.sleep(0.3)
        self.assertEqual(self.js("return arguments[0].state", p), "playing")
        self.press_key(p, "\ue007")  # Enter
        self.wait_state(p, "ended")
        self.assertEqual(self.js("return document.activeElement", ), p)


if __name__ == "__main__":
    unittest.main()
