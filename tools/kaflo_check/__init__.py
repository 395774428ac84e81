"""kaflo-check's parts: the code page 437 glyphs and the conversions
(glyphs), the check of an animation (check), the output file (output)."""
