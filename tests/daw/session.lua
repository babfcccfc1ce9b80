-- One headless Ardour session for the DAW tests. The test puts a table `job`
-- in front of this file; every result comes back as a line "velmora ...".
io.stdout:setvbuf ("no")

-- Fields apart by tabs: Ardour's print puts spaces between its arguments.
local function say (...)
	local fields = { "velmora" }
	for _, value in ipairs ({ ... }) do
		fields[#fields + 1] = tostring (value)
	end
	print (table.concat (fields, "\t"))
end

local function copy_file (from, to)
	local source = assert (io.open (from, "rb"))
	local data = source:read ("a")
	source:close ()
	local target = assert (io.open (to, "wb"))
	target:write (data)
	target:close ()
end

-- A stereo track holding one region of the given length at the start, fades
-- off. Ardour records silence into it; its two files, one per channel, are
-- what the test later replaces with its signal.
local function add_track (name, samples)
	local track = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
	                                       ARDOUR.TrackMode.Normal, false):front ()
	local region = track:bounce_range (0, samples, ARDOUR.InterThreadInfo (), track:main_outs (), false, name)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	for placed in track:playlist ():region_list ():iter () do
		placed:to_audioregion ():set_fade_in_active (false)
		placed:to_audioregion ():set_fade_out_active (false)
	end
	-- Straight through to the master bus, as the plug-in's own host passes it.
	track:panner_shell ():set_bypassed (true)
	return { region:source (0):to_filesource ():path (), region:source (1):to_filesource ():path () }
end

local function velmora_on (track)
	local processor = track:nth_plugin (0)
	assert (not processor:isnil (), "no plug-in on " .. track:name ())
	return processor, processor:to_insert ():plugin (0)
end

local function parameter_index (plugin, label)
	for i = 0, plugin:parameter_count () - 1 do
		local control = plugin:nth_parameter (i)
		if plugin:parameter_label (control) == label then
			return control
		end
	end
	error ("no parameter " .. label)
end

local labels = { "Gain", "Peak Reduction", "Limit", "Meter", "Power", "Side-Chain External", "Stereo Link" }

local function report_parameters (what, processor, plugin)
	for _, label in ipairs (labels) do
		say (what, label, string.format ("%.9g", ARDOUR.LuaAPI.get_processor_param (processor, parameter_index (plugin, label))))
	end
end

local function set_parameters (processor, plugin, settings)
	for _, setting in ipairs (settings) do
		assert (ARDOUR.LuaAPI.set_processor_param (processor, parameter_index (plugin, setting[1]), setting[2]))
	end
end

local function export_master (samples)
	local export = Session:simple_export ()
	export:set_folder (job.output)
	export:set_range (0, samples)
	assert (export:set_preset (job.preset), "no export preset " .. job.preset)
	assert (export:check_outputs (), "nothing to export")
	say ("exported", export:run_export () and 1 or 0)
end

-- Routes, sends and plug-ins the script still holds would be destroyed by
-- Lua's collector after the session is gone, reading freed memory (Ardour then
-- crashes on its way out); the work runs in a function of its own so that they
-- can be let go while the session still exists.
local function in_session (work)
	local result = work ()
	collectgarbage ()
	collectgarbage ()
	return result
end

local function save_and_close ()
	Session:save_state ("", false, false, false, false, false)
	close_session ()
end

local function create ()
	assert (create_session (job.session, job.name, job.rate), "cannot create the session")
	local files = in_session (function ()
		local paths = {}
		for _, track in ipairs (job.tracks) do
			paths[track.name] = add_track (track.name, job.samples)
		end
		return paths
	end)
	save_and_close ()

	for _, track in ipairs (job.tracks) do
		copy_file (track.left, files[track.name][1])
		copy_file (track.right, files[track.name][2])
	end

	assert (load_session (job.session, job.name), "cannot reopen the new session")
	in_session (function ()
		local main = Session:route_by_name ("Main"):to_track ()
		local processor = ARDOUR.LuaAPI.new_plugin (Session, "Velmora", ARDOUR.PluginType.VST3, "")
		assert (not processor:isnil (), "Ardour does not know Velmora")
		main:add_processor_by_index (processor, 0, nil, true)
		local plugin = processor:to_insert ():plugin (0)

		local key = Session:route_by_name ("Key")
		if not key:isnil () then
			assert (main:add_sidechain (processor), "no side-chain input")
			local send = ARDOUR.LuaAPI.new_send (Session, key, key:amp ()):to_send ()
			local from, to = send:output (), processor:to_plugininsert ():sidechain_input ()
			for channel = 0, 1 do
				from:nth (channel):connect (to:nth (channel):name ())
			end
			-- The key reaches the mix only through the side-chain.
			key:output ():disconnect_all (nil)
		end

		set_parameters (processor, plugin, job.settings)
		report_parameters ("set", processor, plugin)
		export_master (job.samples)
	end)
	save_and_close ()
end

local function reopen ()
	assert (load_session (job.session, job.name), "cannot open the saved session")
	in_session (function ()
			local processor, plugin = velmora_on (Session:route_by_name ("Main"):to_track ())
			report_parameters ("loaded", processor, plugin)
			export_master (job.samples)
	end)
	close_session ()
end

-- Factory programs through Ardour's own preset interface, each loaded by its
-- URI and read back once the plug-in has reported the values it set.
local function programs ()
	assert (create_session (job.session, job.name, job.rate), "cannot create the session")
	in_session (function ()
		local track = Session:new_audio_track (2, 2, nil, 1, "Main", ARDOUR.PresentationInfo.max_order,
		                                       ARDOUR.TrackMode.Normal, false):front ()
		local processor = ARDOUR.LuaAPI.new_plugin (Session, "Velmora", ARDOUR.PluginType.VST3, "")
		assert (not processor:isnil (), "Ardour does not know Velmora")
		track:add_processor_by_index (processor, 0, nil, true)
		local plugin = processor:to_insert ():plugin (0)
		set_parameters (processor, plugin, job.settings)

		local uid = plugin:get_info ().unique_id
		local gain, peak, limit = parameter_index (plugin, "Gain"), parameter_index (plugin, "Peak Reduction"),
		                          parameter_index (plugin, "Limit")
		local function arrived (program)
			return math.abs (ARDOUR.LuaAPI.get_processor_param (processor, gain) - program[2]) < 1e-4
			   and math.abs (ARDOUR.LuaAPI.get_processor_param (processor, peak) - program[3]) < 1e-4
			   and math.abs (ARDOUR.LuaAPI.get_processor_param (processor, limit) - program[4]) < 1e-4
		end

		-- Init last: the framework's wrapper ignores a request for the program it
		-- already calls current, and a fresh instance calls Init current.
		local order = {}
		for number = 2, #job.programs do
			order[#order + 1] = number
		end
		order[#order + 1] = 1

		for _, number in ipairs (order) do
			local program = job.programs[number]
			local preset = plugin:preset_by_uri (string.format ("VST3-P:%s:%04d", uid, number - 1))
			if preset and preset.valid and plugin:load_preset (preset) then
				for _ = 1, 200 do
					if arrived (program) then break end
					ARDOUR.LuaAPI.usleep (10000)
				end
				say ("program", number - 1, preset.label)
				report_parameters ("program " .. (number - 1), processor, plugin)
			else
				say ("program", number - 1, "none")
			end
		end

		local beyond = plugin:preset_by_uri (string.format ("VST3-P:%s:%04d", uid, #job.programs))
		say ("beyond", (beyond and beyond.valid) and beyond.label or "none")

		local byLabel = plugin:preset_by_label (job.programs[#job.programs][1])
		say ("label", byLabel and byLabel.uri or "")
	end)
	close_session ()
end

AudioEngine:set_backend ("None (Dummy)", "", "")
if job.action == "create" then create () end
if job.action == "reopen" then reopen () end
if job.action == "programs" then programs () end
say ("done")
