# Seconds of the tests that take longest. Each becomes the test's COST, so
# that CTest starts these first; CTest's own timings replace them after a run
# in the same build folder. Tests not listed cost 20 (app), 10 or 1 (batched
# suites). Written from a whole run by scripts/test-costs.sh; these first
# figures are the sanitizer build's on 8 loaded cores.
set("cost_app.ShowcaseGolden" 200)
set("cost_app.VaruneRun" 175)
set("cost_app.CampKeysRun" 108)
set("cost_app.DemoPlayRun" 240)
set("cost_app.BattleSaveRun" 150)
