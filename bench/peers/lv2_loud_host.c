// A small LV2 host for bench/compare-peers.sh: runs one plugin at 48 kHz over loud input
// (noise at about -6 dBFS with a slow swell, since silence flatters some effects) and
// prints the CPU nanoseconds per sample of its run calls.
//
//   lv2_loud_host URI [BLOCK_SIZE] [SECONDS]
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// The table holds this many URIs; once it is full, mapUri answers 0 for any URI not already in it.
#define MAX_URIS 512
#define RATE 48000.0

// The URI behind each id: id n is uris[n - 1], so ids start at 1 and 0 never names a URI.
static char* uris[MAX_URIS];
static int numUris = 0;

// Searches the table linearly, so mapping the same URI twice gives the same id, and appends a copy
// of a new URI, whose id is the new count.
static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (int i = 0; i < numUris; ++i)
        if (strcmp (uris[i], uri) == 0)
            return (LV2_URID) (i + 1);
    if (numUris == MAX_URIS)
        return 0;
    uris[numUris] = strdup (uri);
    return (LV2_URID) ++numUris;
}

static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    // Ids of 0, or above the number mapped so far, have no URI and give NULL.
    return urid >= 1 && (int) urid <= numUris ? uris[urid - 1] : NULL;
}

// Process CPU time, not wall time, so waiting on other processes is not counted, while work on any
// thread of this process is.
static double cpuSeconds (void)
{
    struct timespec t;
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf (stderr, "usage: %s URI [BLOCK_SIZE] [SECONDS]\n", argv[0]);
        return 2;
    }
    // Without arguments: blocks of 512 samples for 10 seconds of audio.
    const int block = argc > 2 ? atoi (argv[2]) : 512;
    const double seconds = argc > 3 ? atof (argv[3]) : 10.0;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, argv[1]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == NULL)
    {
        fprintf (stderr, "no plugin %s\n", argv[1]);
        return 1;
    }

    LV2_URID_Map map = { NULL, mapUri };
    LV2_URID_Unmap unmap = { NULL, unmapUri };
    LV2_Feature mapFeature = { LV2_URID__map, &map };
    LV2_Feature unmapFeature = { LV2_URID__unmap, &unmap };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, NULL };
    LilvInstance* instance = lilv_plugin_instantiate (plugin, RATE, features);
    if (instance == NULL)
    {
        fprintf (stderr, "cannot instantiate %s\n", argv[1]);
        return 1;
    }

    LilvNode* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    LilvNode* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    float* defaults = calloc (numPorts, sizeof (float));
    float* controls = calloc (numPorts, sizeof (float));
    float** audio = calloc (numPorts, sizeof (float*));
    // Ports without a default get NaN here, which the control branch turns into 0.
    lilv_plugin_get_port_ranges_float (plugin, NULL, NULL, defaults);

    // Atom ports get an empty sequence with room to spare.
    uint8_t atomStorage[4096] __attribute__ ((aligned (8)));
    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            audio[p] = calloc ((size_t) block, sizeof (float));
            lilv_instance_connect_port (instance, p, audio[p]);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            controls[p] = isnan (defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            // The sequence's size covers only its body, so it holds no events; every atom port is
            // connected to this same storage.
            LV2_Atom_Sequence* seq = (LV2_Atom_Sequence*) atomStorage;
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->atom.type = mapUri (NULL, LV2_ATOM__Sequence);
            lilv_instance_connect_port (instance, p, atomStorage);
        }
        else
        {
            // Ports of any other kind get no buffer.
            lilv_instance_connect_port (instance, p, NULL);
        }
    }

    lilv_instance_activate (instance);
    // done grows a block at a time and the loop stops at or past total: 10 s at 512 gives 480000
    // samples, so 938 blocks run 480256, and the result divides by done.
    const long total = (long) (seconds * RATE);
    uint32_t rng = 1u;
    double spent = 0.0;
    long done = 0;
    while (done < total)
    {
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            // Only audio inputs are refilled before each run; outputs keep what the plugin wrote.
            if (audio[p] == NULL || ! lilv_port_is_a (plugin, port, inputClass))
                continue;
            for (int i = 0; i < block; ++i)
            {
                rng = rng * 1664525u + 1013904223u;
                // A swell between 0.2 and 0.5 on a two-second cycle, times uniform noise in -1 ..
                // 1 (24 random bits over 2^23, less 1).
                const float swell = 0.35f + 0.15f * (float) sin (6.283185 * 0.5 * (double) (done + i) / RATE);
                audio[p][i] = swell * ((float) (rng >> 8) / 8388608.0f - 1.0f);
            }
        }
        // Only the run call is timed; making the noise is left out of spent.
        const double start = cpuSeconds();
        lilv_instance_run (instance, (uint32_t) block);
        spent += cpuSeconds() - start;
        done += block;
    }
    lilv_instance_deactivate (instance);
    // Nanoseconds per sample: 0.05 s spent over 480256 samples prints 104.110.
    printf ("%.3f\n", 1.0e9 * spent / (double) done);

    lilv_instance_free (instance);
    lilv_node_free (uri);
    lilv_world_free (world);
    return 0;
}
