// One layer of a panel knob, seen straight on through an orthographic lens.
// One scene unit is one pixel of the final image; the knob axis points at the
// camera (-z), screen right is +x and screen up is +y.
// Declared on the command line:
//   Part   0 skirt, 1 cap
//   Style  0 round fluted knob with pointer fin, 1 bar ("chicken head") knob
//   ImgW ImgH         final image size in pixels
//   PivX PivY         pivot inside the image (pixels, y down)
//   SkirtR CapR       radii in pixels
//   TipX TipY         pointer tip relative to the pivot (pixels, y down)
//   Mask   1 renders against nothing, for the coverage (alpha) pass

#version 3.7;

global_settings
{
    assumed_gamma 1.0
    max_trace_level 8
}

#declare TipR = sqrt (TipX * TipX + TipY * TipY);
// Screen bearing of the tip, clockwise from up; geometry is modelled with the
// pointer along +y and turned onto that bearing.
#declare TipBearing = degrees (atan2 (TipX, -TipY));
#declare PointerTurn = <0, 0, -TipBearing>;

camera
{
    orthographic
    location <ImgW / 2 - PivX, PivY - ImgH / 2, -800>
    right <ImgW, 0, 0>
    up <0, ImgH, 0>
    direction <0, 0, 1>
}

#ifndef (Mask)
    #declare Mask = 0;
#end

#include "studio.inc"
#if (Mask)
    background { rgbt 1 }
#else
    Studio (1 - Part, 1, 0.42)
#end

#if (Part = 0)
    light_source
    {
        <-700, 850, -1100>, rgb 1.05
        area_light <260, 0, 0>, <0, 260, 0>, 5, 5
        adaptive 0
        circular
        orient
    }
    light_source { <500, -300, -900>, rgb 0.18 shadowless }
#else
    // Nearly symmetric light, so the baked shading still reads when the cap turns.
    #declare RingN = 8;
    #declare I = 0;
    #while (I < RingN)
        light_source { <0, 700, -700>, rgb 0.14 rotate z * (360 * I / RingN + 22.5) shadowless }
        #declare I = I + 1;
    #end
    light_source { <0, 0, -1200>, rgb 0.42 shadowless }
    light_source { <-700, 850, -1100>, rgb 0.22 shadowless }
#end

// Glossy black phenolic; the interior gives the reflections their Fresnel rise.
#declare Phenolic = material
{
    texture
    {
        pigment { rgb <0.014, 0.013, 0.012> }
        finish
        {
            ambient 0 emission 0
            diffuse 0.6
            specular 0.12 roughness 0.02
            reflection { 0.03, 0.6 fresnel on }
            conserve_energy
        }
        normal { granite 0.008 scale 40 }
    }
    interior { ior 1.55 }
}

// The skirt: same phenolic, with fine radial knurling.
#macro SkirtPhenolic (Depth, Count)
    texture
    {
        pigment { rgb <0.016, 0.015, 0.014> }
        finish
        {
            ambient 0 emission 0
            diffuse 0.6
            specular 0.12 roughness 0.02
            reflection { 0.03, 0.5 fresnel on }
            conserve_energy
        }
        normal { radial Depth frequency Count sine_wave rotate x * 90 }
    }
    interior { ior 1.55 }
#end

// White fill in the engraved pointer line (x within half a line width of the
// pointer axis, on the tip side of the hub).
#declare LineHalf = 2.1;
#declare PointerMaterial = material
{
    texture
    {
        pigment
        {
            function { (abs (x) < LineHalf) * (y > CapR * 0.42) }
            color_map { [0 rgb <0.014, 0.013, 0.012>] [1 rgb <0.83, 0.81, 0.75>] }
        }
        finish
        {
            ambient 0 emission 0
            diffuse 0.62
            specular 0.12 roughness 0.02
            reflection { 0.03, 0.6 fresnel on }
            conserve_energy
        }
        normal { granite 0.008 scale 40 }
    }
    interior { ior 1.55 }
}

// Spun aluminium: fine concentric lay with a slight ring-to-ring tone change.
#declare SpunAluminium = texture
{
    pigment
    {
        onion scale 1.7
        color_map { [0 rgb 0.72] [0.5 rgb 0.79] [1 rgb 0.72] }
    }
    finish
    {
        ambient 0 emission 0
        diffuse 0.22
        brilliance 1.6
        specular 0.5 roughness 0.03
        metallic
        reflection { 0.62 metallic }
    }
}

#if (Style = 0)

    #if (Part = 0)
        // Fixed skirt: a low disc with a rounded, finely knurled rim.
        #declare RimR = 3.5;
        merge
        {
            cylinder { <0, 0, 0>, <0, 0, -6>, SkirtR }
            torus { SkirtR - RimR, RimR rotate x * 90 translate z * -6 }
            cylinder { <0, 0, -6>, <0, 0, -9.5>, SkirtR - RimR }
            cone { <0, 0, -9.4>, SkirtR - RimR, <0, 0, -13>, CapR + 1 }
            material { SkirtPhenolic (0.5, 150) }
        }
    #else
        #declare CapH = 36;
        #declare TopRound = 8;
        #declare Taper = 6.5;           // the top is this much narrower than the foot
        #declare TopR = CapR - Taper;
        #declare FluteN = 28;
        #declare FluteR = CapR * 0.075;
        #declare InsertR = CapR * 0.56;
        #declare FinTop = 13.5;
        #declare FinRootHalf = 10;

        #declare Body = difference
        {
            merge
            {
                cone { <0, 0, -5>, CapR, <0, 0, -(CapH - TopRound)>, TopR }
                torus { TopR - TopRound, TopRound rotate x * 90 translate z * -(CapH - TopRound) }
                // gently domed top inside a slight lip
                intersection
                {
                    cylinder { <0, 0, -(CapH - TopRound)>, <0, 0, -CapH - 3>, TopR - TopRound }
                    sphere { <0, 0, -CapH - 1.1 + 1500>, 1500 }
                }
            }
            #declare I = 0;
            #while (I < FluteN)
                cone
                {
                    <0, CapR * 1.04, -4>, FluteR, <0, TopR * 1.04, -(CapH - TopRound * 0.7)>, FluteR * 0.9
                    rotate z * (360 * (I + 0.5) / FluteN)
                }
                #declare I = I + 1;
            #end
            // Shallow recess that holds the spun insert.
            cylinder { <0, 0, -CapH + 1.2>, <0, 0, -CapH - 1>, InsertR + 1.2 }
        }

        // Pointer fin: a low wedge at the foot of the cap, blunt at the tip.
        #declare FinTipHalf = 2.3;
        #declare SideN = vnormalize (<TipR - (CapR - 12), FinRootHalf - FinTipHalf, 0>);
        #declare Fin = intersection
        {
            plane { z, -5 }
            plane { -z, FinTop }
            plane { <SideN.x, SideN.y, 0>, vdot (SideN, <FinRootHalf, CapR - 12, 0>) }
            plane { <-SideN.x, SideN.y, 0>, vdot (SideN, <FinRootHalf, CapR - 12, 0>) }
            plane { -y, -(CapR - 14) }
            plane { y, TipR + 0.4 }
            // soft top edges
            plane { <0.72, 0, -0.7>, 0.72 * 3.5 + 0.7 * FinTop }
            plane { <-0.72, 0, -0.7>, 0.72 * 3.5 + 0.7 * FinTop }
        }

        union
        {
            merge
            {
                object { Body }
                object { Fin }
                material { PointerMaterial }
            }
            // slightly domed insert, so the ring light draws a bright band on it
            intersection
            {
                cylinder { <0, 0, -CapH + 1.3>, <0, 0, -CapH - 3>, InsertR }
                sphere { <0, 0, -CapH - 2.2 + InsertR * 5>, InsertR * 5 }
                texture { SpunAluminium }
            }
            rotate PointerTurn
        }
    #end

#else

    #if (Part = 0)
        #declare RimR = 3;
        merge
        {
            cylinder { <0, 0, 0>, <0, 0, -5>, SkirtR }
            torus { SkirtR - RimR, RimR rotate x * 90 translate z * -5 }
            cylinder { <0, 0, -5>, <0, 0, -8>, SkirtR - RimR }
            cone { <0, 0, -7.9>, SkirtR - RimR, <0, 0, -11>, CapR * 0.6 }
            material { SkirtPhenolic (0.45, 120) }
        }
    #else
        // Bar ("chicken head") knob: one smooth moulding, a round hub with a
        // tapering bar that ends in a blunt nose at the pointer tip.
        // The bar is a tapered capsule in plan (round tail, round nose) with
        // a crown that falls toward the nose and rounded top edges: an exact
        // distance function, traced as an isosurface.
        #declare TailY = -TipR * 0.5;
        #declare R1 = 17.0;                 // tail radius
        #declare R2 = 6.0;                  // nose radius
        #declare NoseY = TipR + 4 - R2;     // nose centre; the knob is cut at the tip
        #declare BarLen = NoseY - TailY;
        #declare Bb = (R1 - R2) / BarLen;
        #declare Ba = sqrt (1 - Bb * Bb);
        #declare RoundR = 6.0;
        #declare Plan = function (px, py)
        {
            select (-Bb * abs (px) + Ba * py, sqrt (px * px + py * py) - R1,
                select (-Bb * abs (px) + Ba * py - Ba * BarLen, Ba * abs (px) + Bb * py - R1,
                        sqrt (px * px + (py - BarLen) * (py - BarLen)) - R2))
        }
        #declare Crown = function (py) { 23 - 9 * min (1, max (0, py / BarLen)) }
        #declare BarF = function (x, y, z)
        {
            sqrt (pow (max (Plan (x, y - TailY) + RoundR, 0), 2) + pow (max (-z - Crown (y - TailY) + RoundR, 0), 2))
            + min (max (Plan (x, y - TailY) + RoundR, -z - Crown (y - TailY) + RoundR), 0) - RoundR
        }
        #declare Bar = isosurface
        {
            function { BarF (x, y, z) }
            contained_by { box { <-R1 - 2, TailY - R1 - 2, -30>, <R1 + 2, TipR + 0.4, -1> } }
            max_gradient 1.6
            accuracy 0.002
        }
        #declare Hub = merge
        {
            cylinder { <0, 0, -2>, <0, 0, -8>, CapR }
            torus { CapR - 3, 3 rotate x * 90 translate z * -8 }
            cylinder { <0, 0, -8>, <0, 0, -11>, CapR - 3 }
        }
        object
        {
            merge
            {
                object { Bar }
                object { Hub }
            }
            material { PointerMaterial }
            rotate PointerTurn
        }
    #end

#end
