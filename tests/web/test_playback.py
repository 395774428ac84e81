"""Playing in the page: step and seek and their promises, the clock's
states, the end (play again, a loop), the speed menu, the keys with and
without controls, two players side by side, a new file while playing, and
an element taken out of the page."""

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
        self.js("arguments[0].shown = [];"
                "arguments[0].setAttribute('src', '/data/blocks.txt');"
                "arguments[0].setAttribute('height', '22')", p)
        self.wait_for("return arguments[0].shown.length >= 2", p)
        self.assertEqual(self.js("return arguments[0].shown.slice(0, 2)", p), [1, 2])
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
        count = self.js("return kept.shown.length")
        time.sleep(0.5)  # ten pictures' time
        self.assertEqual(self.js("return pendingTimers()"), 0)
        self.assertEqual(self.js("return kept.shown.length"), count)
        # Put back, it plays again from the start.
        self.js("kept.shown = []; document.body.appendChild(kept)")
        self.wait_for("return kept.shown.length >= 2")
        self.assertEqual(self.js("return kept.shown.slice(0, 2)"), [1, 2])

    def test_states_and_events(self):
        self.js("window.states = [];"
                "document.addEventListener('kaflo-state', (e) => states.push(e.detail.state), true)")
        p = self.add_player({**CARIBOU, "fps": "50"})
        self.wait_state(p, "waiting")
        pictures = self.js("return arguments[0].shown", p)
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


    def test_play_at_the_end_plays_from_the_start(self):
        for how in ("play()", "button"):
            with self.subTest(how=how):
                self.js("document.body.textContent = ''")
                p = self.add_player({**CARIBOU, "fps": "60", "controls": ""})
                self.js("arguments[0].speed = 1000", p)
                self.wait_state(p, "waiting")
                self.js("arguments[0].shown = []; arguments[0].speed = 1", p)
                if how == "play()":
                    self.js("arguments[0].play()", p)
                else:
                    p.shadow_root.find_element("css selector", ".play").click()
                self.wait_for("return arguments[0].shown.length >= 2", p)
                self.assertEqual(self.js("return arguments[0].shown.slice(0, 2)", p), [1, 2])
                self.assertEqual(self.js("return arguments[0].state", p), "playing")

    def test_loop_starts_over_without_the_banner(self):
        src = self.data_file("three.txt", b"p1\np2\np3\n")
        p = self.add_player({"src": src, "height": "1", "fps": "50", "scale": "1", "loop": ""})
        self.js("window.states = [];"
                "arguments[0].addEventListener('kaflo-state', (e) => states.push(e.detail.state))", p)
        self.wait_for("return arguments[0].shown.length >= 10", p, message="ten pictures")
        # 1, 2, 3 and the empty fourth, over and over, never waiting.
        self.assertEqual(self.js("return arguments[0].shown.slice(0, 10)", p),
                         [1, 2, 3, 4, 1, 2, 3, 4, 1, 2])
        self.assertFalse({"waiting", "ended"} & set(self.js("return states", p)))
        self.assertNotIn("MoRiBaN", self.js("return arguments[0].screenText()", p))
        # A key still ends it, as on the PC.
        self.press_key(p)
        self.wait_state(p, "ended")
        self.assertIn("MoRiBaN", self.js("return arguments[0].screenText()", p))

    def test_steps_and_seeks_queue_and_keep_their_promises(self):
        p = self.add_player(CARIBOU, paused=True)
        self.wait_for("return arguments[0].picture === 1", p)
        # Ten awaited steps: ten pictures, each up when its promise is kept.
        seen = self.browser.execute_async_script("""
            const [p, done] = arguments; const seen = [];
            (async () => { for (let i = 0; i < 10; i++) { await p.step(); seen.push(p.picture); }
                           done(seen); })();""", p)
        self.assertEqual(seen, list(range(2, 12)))
        # Fifty in one task, then a seek: each in turn.
        seen = self.browser.execute_async_script("""
            const [p, done] = arguments; const seen = [];
            const steps = [];
            for (let i = 0; i < 50; i++) steps.push(p.step().then(() => seen.push(p.picture)));
            const seek = p.seek(5).then(() => seen.push(p.picture));
            Promise.all([...steps, seek]).then(() => done(seen));""", p)
        self.assertEqual(seen, list(range(12, 62)) + [5])
        self.assertEqual(self.js("return arguments[0].state", p), "paused")
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "5", "caribou.txt", "20", "5"),
                                 "picture 5")

    def test_the_speed_menu_shows_the_speed(self):
        p = self.add_player({**CARIBOU, "controls": ""})
        menu = "return arguments[0].shadowRoot.querySelector('.speed').value"
        self.assertEqual(self.js(menu, p), "1")
        for speed, shown in ((2, "2"), (3, "3"), (0.25, "0.25"), (1.5, "1.5")):
            self.js("arguments[0].speed = arguments[1]", p, speed)
            self.assertEqual(self.js(menu, p), shown)
        self.assertEqual(self.js("return [...arguments[0].shadowRoot.querySelector('.speed')"
                                 ".options].map((o) => o.value)", p),
                         ["0.25", "0.5", "1", "1.5", "2", "4"])

    def keys(self, p, keys):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.browser).send_keys_to_element(p, keys).perform()

    def test_the_keys_of_a_video_player_with_controls(self):
        p = self.add_player({**CARIBOU, "controls": ""})
        self.wait_for("return arguments[0].pictures === 73 && arguments[0].picture >= 1", p)
        self.js("arguments[0].focus()", p)
        steps = [(" ", "paused", None), ("k", "playing", None), ("K", "paused", None),
                 ("\ue011", "paused", 1),  # Home
                 (".", "paused", 2), (".", "paused", 3), (",", "paused", 2),
                 ("\ue010", "paused", 73)]  # End: the last picture, paused as before
        for key, state, picture in steps:
            with self.subTest(key=key):
                self.keys(p, key)
                self.wait_for("return arguments[0].state === arguments[1] && "
                              "(arguments[2] === null || arguments[0].picture === arguments[2])",
                              p, state, picture, message=f"{state} at {picture}")
        self.keys(p, "f")
        self.wait_for("return document.fullscreenElement === arguments[0]", p,
                      message="fullscreen")
        self.keys(p, "f")
        self.wait_for("return document.fullscreenElement === null", p, message="not fullscreen")
        # Any other key is the program's.
        self.keys(p, "x")
        self.wait_state(p, "ended")

    def test_without_controls_every_key_is_the_programs(self):
        for key in (" ", "k", ".", "f"):
            with self.subTest(key=key):
                self.js("document.body.textContent = ''")
                p = self.add_player(CARIBOU)
                self.wait_for("return arguments[0].picture >= 1", p)
                self.js("arguments[0].focus()", p)
                self.keys(p, key)
                self.wait_state(p, "ended")
                self.assertIn("MoRiBaN", self.js("return arguments[0].screenText()", p))


if __name__ == "__main__":
    unittest.main()
